"""wos-collab merge: downloads split into overlapping parts (byte-order marks, CR LF and LF
files mixed) merge back into the download, which the import reads as before; the summary
counts; every kind of wrong file and bad input is refused with one line and status 1,
leaving OUT and the folder as they were; huge lines are streamed."""

import filecmp
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

FIXTURES = os.path.join(e2e.SOURCE, "tests", "fixtures", "download")
BOM = b"\xef\xbb\xbf"
ADVICE = 'Export > "Plain text file"'


def merge(folder, *args, timeout=120):
    return subprocess.run([e2e.BINARY, "merge", *args], cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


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
    for what in ("records read", "duplicates dropped", "short copies replaced", "records without UT",
                 "records written"):
        numbers[what] = int(re.search(r"^  %s +(\d+)" % what, text, re.M).group(1))
    cut = re.search(r"^  records cut short +(\d+)", text, re.M)
    if cut:
        numbers["records cut short"] = int(cut.group(1))
    numbers["files"] = int(re.search(r"(\d+) files? merged", text).group(1))
    return numbers


def glued(first_line):
    """The lines a glued first line ("FN ... VR ... PT J") stands for, or None."""
    text = first_line.lstrip(b"\xff\xfe")
    prefix = first_line[:len(first_line) - len(text)]
    if len(first_line) > 65536 or not text.startswith(b"FN ") or text.find(b" PT ", 2) < 0:
        return None
    pt = text.find(b" PT ", 2)
    vr = text.find(b" VR ", 2, pt)
    cuts = ([vr] if vr >= 0 else []) + [pt]
    pieces, start = [], 0
    for cut in cuts:
        pieces.append(text[start:cut])
        start = cut + 1
    pieces.append(text[start:])
    pieces[0] = prefix + pieces[0]
    return pieces


def merge_model(files):
    """What merge writes, and its counts, by the rules: a record runs from a line beginning
    "PT " (after bytes 0xFF/0xFE) to its "ER" line, the next record or an "EF" line (lines of
    any length); a glued first line is read as its pieces; of the copies of a UT the first
    is kept, or the first later one with a C1 line in its place when the kept one has none;
    a record the file ends inside of (no ER or EF line after it) is left out."""
    def tag_line(line, tag):
        return line.startswith(tag) and not line[len(tag):].strip(b" \t\r\n")

    def has_tag(line, tag):
        return line.startswith(tag) and (len(line) == 2 or line[2:3] in (b" ", b"\r", b"\n"))

    out, kept = [], {}  # out: the header lines and the kept records; kept: UT -> (place, has C1)
    counts = {"files": len(files), "records read": 0, "duplicates dropped": 0, "short copies replaced": 0,
              "records without UT": 0, "records written": 0}
    newline = None
    for number, data in enumerate(files):
        if data.startswith(BOM):
            data = data[3:]
        lines = [line for line in re.split(b"(?<=\n)", data) if line]
        ends = [line for line in lines if line.endswith(b"\n")]
        file_newline = (b"\r\n" if ends[0].endswith(b"\r\n") else b"\n") if ends else b"\n"
        if number == 0:
            newline = file_newline
        if lines:
            end = lines[0][len(lines[0].rstrip(b"\r\n")):] if lines[0].endswith(b"\n") else b""
            pieces = glued(lines[0][:len(lines[0]) - len(end)])
            if pieces:
                inner = end if end else b"\n"
                lines[:1] = [p + inner for p in pieces[:-1]] + [pieces[-1] + end]
        record, ut, c1, before = None, None, False, True

        def end_record(record, ut, c1):
            if not record[-1].endswith(b"\n"):
                record[-1] += file_newline
            text = b"".join(record)
            text += b"\r\n" if text.endswith(b"\r\n") else b"\n"
            counts["records read"] += 1
            if not ut:
                counts["records without UT"] += 1
            elif ut not in kept:
                kept[ut] = (len(out), c1)
            elif c1 and not kept[ut][1]:
                out[kept[ut][0]] = text
                kept[ut] = (kept[ut][0], True)
                counts["duplicates dropped"] += 1
                counts["short copies replaced"] += 1
                return
            else:
                counts["duplicates dropped"] += 1
                return
            out.append(text)
            counts["records written"] += 1

        for line in lines:
            if line.lstrip(b"\xff\xfe").startswith(b"PT "):
                if record:
                    end_record(record, ut, c1)
                record, ut, c1, before = [line], None, False, False
            elif record is not None:
                if tag_line(line, b"EF"):
                    end_record(record, ut, c1)
                    record = None
                    continue
                record.append(line)
                if not ut and has_tag(line, b"UT"):
                    ut = line[2:].strip(b" \t\r\n")
                c1 = c1 or has_tag(line, b"C1")
                if tag_line(line, b"ER"):
                    end_record(record, ut, c1)
                    record = None
            elif before and number == 0 and (has_tag(line, b"FN") or has_tag(line, b"VR")):
                out.append(line + (b"" if line.endswith(b"\n") else file_newline))
        if record:  # the file ends inside a record (neither ER nor EF came): it is left out
            counts["records cut short"] = counts.get("records cut short", 0) + 1
    return b"".join(out) + b"EF" + newline, counts


def listing(folder):
    return {name: e2e.read(folder, name) for name in sorted(os.listdir(folder))
            if os.path.isfile(os.path.join(folder, name))}


class Merge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        e2e.use_system_python()

    def generated(self, work, records):
        """The header and the records of a generated download of `records` records."""
        path = os.path.join(work, "generated.txt")
        if not e2e.generate(path, "--records", str(records), "--seed", "5"):
            self.skipTest("wosgen.py not found")
        with open(path, "rb") as f:
            header, records = records_of(f.read())
        os.remove(path)
        return header, records

    def test_overlapping_parts_merge_back_into_the_download(self):
        work = e2e.scratch(self)
        header, records = self.generated(work, 60)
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
            "files": 4, "records read": 75, "duplicates dropped": 15, "short copies replaced": 0,
            "records without UT": 2, "records written": 60})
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
        or a new PT inside a record, long lines, long UT, ER and EF lines, bytes 0xFF and 0xFE
        before PT, byte-order marks, glued first lines, copies with and without C1) merged
        by the program and by a model of the rules; OUT must be what the model writes."""
        rng = random.Random(13)
        pieces = [b"PT J", b"\xfePT B", b"ER", b"ER  ", b"EF", b"FN x", b"VR 1.0", b"AU Doe, J", b"   Roe, R",
                  b"", b"UT WOS:1", b"UT WOS:2", b"UT  WOS:3 ", b"UT", b"UT " + b"9" * 600, b"AB " + b"a" * 509,
                  b"AB " + b"b" * 510, b"ERR", b" PT J", b"XX \r", b"UT WOS:" + b"7" * 100000,
                  b"ER" + b" " * 700, b"EF" + b" " * 600 + b"\t", b"ER" + b" " * 600 + b"x", b"C1 Univ X, Spain.",
                  b"C1", b"C1x", b"FN " + b"f" * 10000, b"FN ISI Export Format VR 1.0 PT J", b"FN x PT S"]
        work = e2e.scratch(self)
        for case in range(120):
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
            ("export.ris", "looks like a RIS export"),
            ("export.bib", "looks like a BibTeX export"),
            ("workbook.xlsx", "looks like an Excel workbook (.xlsx)"),
            ("workbook.xls", "looks like an Excel 97-2003 workbook (.xls)"),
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

    def test_the_full_copy_of_a_record_is_kept_in_the_first_copys_place(self):
        """Short exports (no C1, no RP) and full exports of the same papers, in both orders
        and interleaved: every paper keeps its full copy, in the place of its first copy;
        papers whose every copy lacks addresses keep their first copy."""
        work = e2e.scratch(self)
        header, full = self.generated(work, 30)
        no_address = (3, 17)  # papers without C1 in every export
        for k in no_address:
            full[k] = [line for line in full[k] if not line.startswith(b"C1 ")]

        def short(record):
            out, skipping = [], False
            for line in record:
                skipping = line[:3] in (b"C1 ", b"RP ") or (skipping and line.startswith(b"   "))
                if not skipping:
                    out.append(line)
            return out

        shorts = [short(r) for r in full]
        self.assertTrue(all(r != s for k, (r, s) in enumerate(zip(full, shorts)) if k not in no_address))
        fuller = [full[k] if k not in no_address else shorts[k] for k in range(30)]
        # (files as (first record, last record + 1, short?), the records OUT holds, replaced)
        cases = [
            ([(0, 30, True), (0, 30, False)], fuller, 28),
            ([(0, 30, False), (0, 30, True)], full, 0),
            ([(0, 20, True), (10, 30, False), (0, 30, True)], shorts[:10] + fuller[10:20] + full[20:], 9),
            ([(0, 10, True), (0, 10, True), (5, 15, False), (0, 15, False)], fuller[:15], 9),
        ]
        for files, records, replaced in cases:
            with self.subTest(files=files):
                names = []
                for i, (first, last, is_short) in enumerate(files):
                    names.append("part%d.txt" % i)
                    with open(os.path.join(work, names[-1]), "wb") as f:
                        f.write(download(header, (shorts if is_short else full)[first:last]))
                done = merge(work, "-o", "merged.txt", *names)
                self.assertEqual(done.returncode, 0, done.stderr)
                read = sum(last - first for first, last, _ in files)
                self.assertEqual(summary(done.stderr), {
                    "files": len(files), "records read": read, "duplicates dropped": read - len(records),
                    "short copies replaced": replaced, "records without UT": 0, "records written": len(records)})
                self.assertEqual(e2e.read(work, "merged.txt"), download(header, records))

    def test_named_pipes_and_process_substitution(self):
        """Each input is opened and read once, so a named pipe or `<(...)` gives all of its
        records, and OUT is what the same files give."""
        work = e2e.scratch(self)
        shutil.copyfile(e2e.SAMPLE, os.path.join(work, "a.txt"))
        glued = os.path.join(e2e.SOURCE, "tests", "fixtures", "import", "glued_header.txt")
        shutil.copyfile(glued, os.path.join(work, "b.txt"))
        expected = merge(work, "-o", "files.txt", "a.txt", "b.txt")
        self.assertEqual(expected.returncode, 0, expected.stderr)
        for name in ("pipe_a", "pipe_b"):
            os.mkfifo(os.path.join(work, name))
        writer = subprocess.Popen(["sh", "-c", "cat a.txt > pipe_a; cat b.txt > pipe_b"], cwd=work,
                                  start_new_session=True)
        # Should a merge hang, the writer and its cat are not left waiting at the pipe.
        self.addCleanup(lambda: writer.poll() is None and os.killpg(writer.pid, signal.SIGKILL))
        done = merge(work, "-o", "pipes.txt", "pipe_a", "pipe_b")
        writer.wait(timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(summary(done.stderr), summary(expected.stderr))
        self.assertEqual(e2e.read(work, "pipes.txt"), e2e.read(work, "files.txt"))

        done = subprocess.run(["bash", "-c", '"$0" merge -o substituted.txt <(cat a.txt) <(cat b.txt)', e2e.BINARY],
                              cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(e2e.read(work, "substituted.txt"), e2e.read(work, "files.txt"))
        self.assertEqual(sorted(os.listdir(work)),
                         ["a.txt", "b.txt", "files.txt", "pipe_a", "pipe_b", "pipes.txt", "substituted.txt"])

    def test_glued_first_lines(self):
        """A download whose first line is glued ("FN ISI Export Format VR 1.0 PT J") merges as
        the same download with its header on lines of its own, first or later, with LF or CR LF
        and with or without a byte-order mark; a download of one glued record is one."""
        work = e2e.scratch(self)
        with open(os.path.join(e2e.SOURCE, "tests", "fixtures", "import", "glued_header.txt"), "rb") as f:
            glued = f.read()
        rest = glued.split(b"\n", 1)[1]
        lines = b"FN ISI Export Format\nVR 1.0\nPT J\n" + rest
        one = glued[:glued.index(b"\nER\n") + 4] + b"\nEF\n"
        with open(e2e.SAMPLE, "rb") as f:
            sample = f.read()
        # (the files, the files with the header on lines of their own)
        cases = [
            ([glued], [lines]),
            ([glued.replace(b"\n", b"\r\n")], [lines.replace(b"\n", b"\r\n")]),
            ([BOM + glued.replace(b"\n", b"\r\n")], [BOM + lines.replace(b"\n", b"\r\n")]),
            ([sample, BOM + glued], [sample, BOM + lines]),
            ([b"FN ISI Export Format PT J\n" + rest], [b"FN ISI Export Format\nPT J\n" + rest]),
            ([one], [b"FN ISI Export Format\nVR 1.0\nPT J\n" + one.split(b"\n", 1)[1]]),
        ]
        for files, expected in cases:
            with self.subTest(first=files[0][:40]):
                outs = []
                for label, contents in (("glued", files), ("lines", expected)):
                    names = []
                    for i, data in enumerate(contents):
                        names.append("%s%d.txt" % (label, i))
                        with open(os.path.join(work, names[-1]), "wb") as f:
                            f.write(data)
                    done = merge(work, "-o", label + ".out", *names)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    outs.append((e2e.read(work, label + ".out"), summary(done.stderr)))
                self.assertEqual(outs[0], outs[1])
                records = sum(data.count(b"\nPT ") + data.startswith(b"PT ") for data in expected)
                self.assertEqual(outs[0][1]["records read"], records)

    def test_a_full_folder_is_named(self):
        """When OUT's folder fills up while the records wait there, the message names that
        folder; OUT and the folder are left as they were. (Needs a small file system of its
        own: mounted when the test may, skipped otherwise.)"""
        work = e2e.scratch(self)
        small = os.path.join(work, "small")
        os.mkdir(small)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", small],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("cannot mount a small file system here")
        self.addCleanup(subprocess.run, ["umount", small])
        big = os.path.join(work, "big.txt")
        if not e2e.generate(big, "--records", "400", "--seed", "3"):
            self.skipTest("wosgen.py not found")
        with open(os.path.join(small, "data.txt"), "wb") as f:
            f.write(b"the earlier data.txt\n")
        done = merge(small, big)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "wos-collab merge: cannot keep the merged records in a temporary "
                         "file in the folder '%s': No space left on device\n" % small)
        self.assertEqual(listing(small), {"data.txt": b"the earlier data.txt\n"})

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
