"""wos-collab merge: downloads split into overlapping parts (byte-order marks, CR LF and LF
files mixed) merge back into the download, which the import reads as before; the summary
counts; every kind of wrong file and bad input is refused with one line and status 1,
leaving OUT and the folder as they were; huge lines are streamed."""

import filecmp
import os
import random
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

FIXTURES = os.path.join(e2e.SOURCE, "tests", "fixtures", "download")
BOM = b"\xef\xbb\xbf"
ADVICE = 'Export > "Plain text file"'


def merge(folder, *args):
    return subprocess.run([e2e.BINARY, "merge", *args], cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def records_of(download):
    """Header lines and records (each a list of lines without line ends) of an LF download."""
    header, records, current = [], [], None
    for line in download.split(b"\n"):
        if line.startswith(b"PT "):
            current = [line]
            records.append(current)
        elif current is not None:
            current.append(line)
            if line == b"ER":
                current = None
        elif not records and line[:3] in (b"FN ", b"VR "):
            header.append(line)
    return header, records


def download(header, records, newline=b"\n", bom=False):
    out = BOM if bom else b""
    out += b"".join(h + newline for h in header)
    for r in records:
        out += b"".join(line + newline for line in r) + newline
    return out + b"EF" + newline


def ut_of(record):
    return next((line[3:].strip() for line in record if line.startswith(b"UT ")), None)


def summary(stderr):
    text = stderr.decode()
    numbers = {}
    for what in ("records read", "duplicates dropped", "records without UT", "records written"):
        numbers[what] = int(re.search(r"^  %s +(\d+)" % what, text, re.M).group(1))
    numbers["files"] = int(re.search(r"(\d+) files? merged", text).group(1))
    return numbers


def merge_model(files):
    """What merge writes, and its counts, by the rules: a record runs from a line beginning
    "PT " (after bytes 0xFF/0xFE) to its "ER" line, the next record or an "EF" line; only
    lines whose first 512 bytes hold them whole are taken as ER, EF, UT, FN or VR lines."""
    def whole(line):
        return len(line) <= 512 if line.endswith(b"\n") else len(line) < 512

    def tag_line(line, tag):
        return line.startswith(tag) and not line[len(tag):].strip(b" \t\r\n")

    def has_tag(line, tag):
        return line.startswith(tag) and (len(line) == 2 or line[2:3] in (b" ", b"\r", b"\n"))

    out, seen = b"", set()
    counts = {"files": len(files), "records read": 0, "duplicates dropped": 0, "records without UT": 0,
              "records written": 0}
    newline = None
    for number, data in enumerate(files):
        if data.startswith(BOM):
            data = data[3:]
        lines = [line for line in re.split(b"(?<=\n)", data) if line]
        ends = [line for line in lines if line.endswith(b"\n")]
        file_newline = (b"\r\n" if ends[0].endswith(b"\r\n") else b"\n") if ends else b"\n"
        if number == 0:
            newline = file_newline
        record, ut, before = None, None, True

        def end(record, ut):
            nonlocal out
            if not record[-1].endswith(b"\n"):
                record[-1] += file_newline
            text = b"".join(record)
            counts["records read"] += 1
            if not ut:
                counts["records without UT"] += 1
            elif ut in seen:
                counts["duplicates dropped"] += 1
                return
            seen.add(ut)
            out += text + (b"\r\n" if text.endswith(b"\r\n") else b"\n")
            counts["records written"] += 1

        for line in lines:
            if line.lstrip(b"\xff\xfe").startswith(b"PT "):
                if record:
                    end(record, ut)
                record, ut, before = [line], None, False
            elif record is not None:
                if whole(line) and tag_line(line, b"EF"):
                    end(record, ut)
                    record = None
                    continue
                record.append(line)
                if not ut and whole(line) and has_tag(line, b"UT"):
                    ut = line[2:].strip(b" \t\r\n")
                if whole(line) and tag_line(line, b"ER"):
                    end(record, ut)
                    record = None
            elif before and number == 0 and whole(line) and (has_tag(line, b"FN") or has_tag(line, b"VR")):
                out += line
        if record:
            end(record, ut)
    return out + b"EF" + newline, counts


def listing(folder):
    return {name: e2e.read(folder, name) for name in sorted(os.listdir(folder))
            if os.path.isfile(os.path.join(folder, name))}


class Merge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        e2e.use_system_python()

    def test_overlapping_parts_merge_back_into_the_download(self):
        work = e2e.scratch(self)
        full = os.path.join(work, "full.txt")
        if not e2e.generate(full, "--records", "60", "--seed", "5"):
            self.skipTest("wosgen.py not found")
        with open(full, "rb") as f:
            header, records = records_of(f.read())
        self.assertEqual(len(records), 60)
        # Two records without a UT, outside the overlaps.
        for k in (5, 50):
            records[k] = [line for line in records[k] if not line.startswith(b"UT ")]
        self.assertTrue(all(ut_of(r) for k, r in enumerate(records) if k not in (5, 50)))
        original = download(header, records)
        parts = [  # (records, line end, byte-order mark)
            (records[0:25], b"\n", True),
            (records[20:45], b"\r\n", False),
            (records[40:60], b"\r\n", True),
            (records[10:15], b"\n", False),
        ]
        names = []
        for i, (rs, newline, bom) in enumerate(parts):
            names.append("savedrecs(%d).txt" % i)
            with open(os.path.join(work, names[-1]), "wb") as f:
                f.write(download(header, rs, newline, bom))

        done = merge(work, "-o", "merged.txt", *names)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, b"")
        self.assertEqual(summary(done.stderr), {
            "files": 4, "records read": 75, "duplicates dropped": 15, "records without UT": 2,
            "records written": 60})
        self.assertIn("every record of 'savedrecs(3).txt' was in an earlier file", done.stderr.decode())
        merged = e2e.read(work, "merged.txt")
        # Each record keeps its own line ends: 0..24 from the LF part, 25..59 from CR LF ones.
        expected = b"".join(h + b"\n" for h in header)
        for k, r in enumerate(records):
            newline = b"\n" if k < 25 else b"\r\n"
            expected += b"".join(line + newline for line in r) + newline
        self.assertEqual(merged, expected + b"EF\n")
        self.assertEqual(merged.replace(b"\r\n", b"\n"), original)

        # The import reads the merged file as the download it came from.
        imported = {}
        for name, data in (("original", original), ("merged", merged)):
            folder = os.path.join(work, name)
            os.mkdir(folder)
            with open(os.path.join(folder, "data.txt"), "wb") as f:
                f.write(data)
            run = e2e.run_program(folder, b"N\n")
            self.assertEqual(run.returncode, 0, run.stderr)
            imported[name] = folder
        for table, fields in (("core", ["NR", "UT", "TI", "PY", "SO", "TC", "DOI"]),
                              ("au", None), ("af", None), ("de", None)):
            a = e2e.Table(os.path.join(imported["original"], table + ".dbf"))
            b = e2e.Table(os.path.join(imported["merged"], table + ".dbf"))
            rows_a, rows_b = a.rows(), b.rows()
            self.assertEqual(len(rows_a), len(rows_b), table)
            if fields:
                rows_a = [{k: r[k] for k in fields} for r in rows_a]
                rows_b = [{k: r[k] for k in fields} for r in rows_b]
            self.assertEqual(rows_a, rows_b, table)
        self.assertEqual(len(e2e.Table(os.path.join(imported["merged"], "core.dbf")).rows()), 60)

    def test_awkward_files_against_a_model(self):
        """Random files of awkward lines (CR LF and LF mixed, no line end at the end, an EF
        or a new PT inside a record, lines longer than the 512 bytes looked at, long UT
        lines, bytes 0xFF and 0xFE before PT, byte-order marks) merged by the program and by
        a model of the rules below; OUT must be what the model writes."""
        rng = random.Random(13)
        pieces = [b"PT J", b"\xfePT B", b"ER", b"ER  ", b"EF", b"FN x", b"VR 1.0", b"AU Doe, J", b"   Roe, R",
                  b"", b"UT WOS:1", b"UT WOS:2", b"UT  WOS:3 ", b"UT", b"UT " + b"9" * 600, b"AB " + b"a" * 509,
                  b"AB " + b"b" * 510, b"ERR", b" PT J", b"XX \r"]
        work = e2e.scratch(self)
        for case in range(80):
            files = []
            for _ in range(rng.randint(1, 3)):
                lines = [rng.choice(pieces) + rng.choice([b"\n", b"\r\n"]) for _ in range(rng.randint(1, 14))]
                lines.insert(rng.randrange(len(lines) + 1), b"PT J\n")  # at least one record
                if rng.random() < 0.3:
                    lines[-1] = lines[-1].rstrip(b"\r\n")
                files.append((BOM if rng.random() < 0.3 else b"") + b"".join(lines))
            names = []
            for i, data in enumerate(files):
                names.append("in%d.txt" % i)
                with open(os.path.join(work, names[-1]), "wb") as f:
                    f.write(data)
            done = merge(work, "-o", "out.txt", *names)
            self.assertEqual(done.returncode, 0, (case, files, done.stderr))
            expected, counts = merge_model(files)
            self.assertEqual(e2e.read(work, "out.txt"), expected, (case, files))
            self.assertEqual(summary(done.stderr), counts, (case, files))

    def test_output_may_be_one_of_the_inputs(self):
        work = e2e.scratch(self)
        for name in ("data.txt", "more.txt"):
            shutil.copyfile(e2e.SAMPLE, os.path.join(work, name))
        done = merge(work, "data.txt", "more.txt")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(summary(done.stderr)["records written"], 40)
        self.assertEqual(summary(done.stderr)["duplicates dropped"], 40)
        with open(e2e.SAMPLE, "rb") as f:
            self.assertEqual(e2e.read(work, "data.txt"), f.read())
        self.assertEqual(sorted(os.listdir(work)), ["data.txt", "more.txt"])

    def test_a_file_of_another_format_is_named_with_what_it_looks_like(self):
        cases = [
            ("tab_delimited.txt", "looks like a tab-delimited export"),
            ("utf16_tab_delimited.txt", "looks like UTF-16 text"),
            ("export.ris", "looks like a RIS export"),
            ("export.bib", "looks like a BibTeX export"),
            ("workbook.xlsx", "looks like an Excel workbook (.xlsx)"),
            ("workbook.xls", "looks like an Excel 97-2003 workbook (.xls)"),
            ("scopus.csv", "looks like a Scopus CSV export"),
            ("no_records.txt", 'has no line beginning "PT "'),
            ("empty.txt", "is empty"),
        ]
        work = e2e.scratch(self)
        shutil.copyfile(e2e.SAMPLE, os.path.join(work, "good.txt"))
        for name, _ in cases:
            shutil.copyfile(os.path.join(FIXTURES, name), os.path.join(work, name))
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(b"the earlier data.txt\n")
        before = listing(work)
        for name, looks in cases:
            with self.subTest(name=name):
                done = merge(work, "good.txt", name)
                self.assertEqual(done.returncode, 1)
                err = done.stderr.decode("utf-8")
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("wos-collab merge: '%s' is not a \"Plain text\" download: it %s"
                                               % (name, looks)), err)
                self.assertIn(ADVICE, err)
                self.assertEqual(listing(work), before)

    def test_bad_input_is_refused_and_out_left_as_it_was(self):
        work = e2e.scratch(self)
        shutil.copyfile(e2e.SAMPLE, os.path.join(work, "a.txt"))
        os.symlink("a.txt", os.path.join(work, "link.txt"))
        os.mkdir(os.path.join(work, "folder"))
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(b"the earlier data.txt\n")
        # (arguments, the start of the one line on standard error)
        cases = [
            (["missing.txt"], "cannot read 'missing.txt': No such file or directory"),
            (["a.txt", "folder"], "'folder' is a folder, not a download"),
            (["a.txt", "a.txt"], "'a.txt' is the same file as 'a.txt'"),
            (["a.txt", "link.txt"], "'link.txt' is the same file as 'a.txt'"),
            (["-o", "nowhere/out.txt", "a.txt"], "cannot write 'nowhere/out.txt': No such file or directory"),
            (["-o", "a.txt/out.txt", "a.txt"], "cannot write 'a.txt/out.txt': Not a directory"),
            (["-o", "folder", "a.txt"], "cannot write 'folder': it is a folder"),
            (["-o", "folder/", "a.txt"], "cannot write 'folder/': it names a folder"),
        ]
        if os.geteuid() != 0:  # permissions do not bind the superuser
            locked = os.path.join(work, "locked")
            os.mkdir(locked)
            shutil.copyfile(e2e.SAMPLE, os.path.join(work, "secret.txt"))
            os.chmod(os.path.join(work, "secret.txt"), 0)
            os.chmod(locked, 0o500)
            self.addCleanup(os.chmod, locked, 0o700)
            cases += [
                (["secret.txt"], "cannot read 'secret.txt': Permission denied"),
                (["-o", "locked/out.txt", "a.txt"], "cannot write 'locked/out.txt': Permission denied"),
            ]
        before = listing(work)
        for args, message in cases:
            with self.subTest(args=args):
                done = merge(work, *args)
                self.assertEqual(done.returncode, 1, done.stderr)
                err = done.stderr.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("wos-collab merge: " + message), err)
                self.assertEqual(listing(work), before)
                self.assertEqual(os.listdir(os.path.join(work, "folder")), [])

    def test_usage_errors(self):
        work = e2e.scratch(self)
        cases = [
            ([], "merge needs at least one FILE"),
            (["-o"], "option -o needs a file name"),
            (["-o", "x.txt", "-ox.txt", "a.txt"], "option -o given twice"),
            (["--bogus", "a.txt"], "unknown option '--bogus'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = merge(work, *args)
                self.assertEqual(done.returncode, 2)
                err = done.stderr.decode()
                self.assertEqual(err, "wos-collab merge: %s\nTry 'wos-collab --help'.\n" % message)
                self.assertEqual(os.listdir(work), [])
        done = merge(work, "--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"merge [-o OUT] FILE...", done.stdout)

    def test_huge_lines_are_streamed(self):
        """A line of 16 MB and one of 64 MB: without a record the file is refused, as the
        opening of a record it is written; either way the program's peak memory does not
        grow with the line. (The files are written and compared piece by piece.)"""
        work = e2e.scratch(self)
        piece = b"x" * (1 << 20)
        head = b"FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nAB "
        tail = b"\nUT WOS:1\nER\n\nEF\n"

        def write(megabytes):
            with open(os.path.join(work, "one_line.txt"), "wb") as a, \
                    open(os.path.join(work, "long_record.txt"), "wb") as b:
                b.write(head)
                for _ in range(megabytes):
                    a.write(piece)
                    b.write(piece)
                b.write(tail)

        def run(*args):
            """Status, standard error and peak memory in kilobytes, as GNU time measures it
            (in a process of its own, so that this one's memory does not count)."""
            peak_file = os.path.join(work, "peak")
            done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file, e2e.BINARY, "merge", *args],
                                  cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
            with open(peak_file) as f:
                peak = int(f.read().split()[-1])
            os.remove(peak_file)
            return done.returncode, done.stderr, peak

        peaks = {}
        for megabytes in (16, 64):
            write(megabytes)
            status, err, peaks["one line", megabytes] = run("-o", "out.txt", "one_line.txt")
            self.assertEqual(status, 1)
            self.assertIn(b"'one_line.txt' is not a \"Plain text\" download", err)
            self.assertFalse(os.path.exists(os.path.join(work, "out.txt")))

            status, err, peaks["record", megabytes] = run("-o", "out.txt", "long_record.txt")
            self.assertEqual(status, 0, err)
            self.assertTrue(filecmp.cmp(os.path.join(work, "out.txt"), os.path.join(work, "long_record.txt"),
                                        shallow=False))
            os.remove(os.path.join(work, "out.txt"))
        for kind in ("one line", "record"):
            self.assertLess(peaks[kind, 64] - peaks[kind, 16], 8 << 10, peaks)

if __name__ == "__main__":
    unittest.main()
