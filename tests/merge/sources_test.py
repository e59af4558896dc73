"""wos-collab merge on every export a study has: plain-text downloads turned into
tab-delimited files (UTF-8 and UTF-16) give the run the same countries and figures; one
study exported from both the Web of Science and Scopus merges with its copies found by UT,
DOI and title, the Web of Science copies kept (unless only Scopus has the addresses); bad
input (damaged rows, missing columns, broken UTF-16, a device, a download cut short) is
named and nothing is written."""

import csv
import io
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402
from merge_test import merge  # noqa: E402

SAMPLES = os.path.join(e2e.SOURCE, "..", "shared", "samples")

# Today's 71 columns of a tab-delimited export.
TAGS_71 = ("PT AU BA BE GP AF BF CA TI SO SE BS LA DT CT CY CL SP HO DE ID AB C1 C3 RP EM RI OI FU FP FX CR "
           "NR TC Z9 U1 U2 PU PI PA SN EI BN J9 JI PD PY VL IS PN SU SI MA BP EP AR DI DL D2 EA PG WC WE SC "
           "GA PM OA HC HP DA UT").split()
LISTS = {"AU", "AF", "BA", "BF", "BE", "CA", "GP", "CR", "C1", "RP"}


def parse_plain(data):
    """The records of a plain-text download: lists of (tag, [line texts])."""
    records, current = [], None
    for line in data.decode("utf-8-sig").replace("\r\n", "\n").split("\n"):
        if line.startswith("PT "):
            current = [("PT", [line[3:]])]
            records.append(current)
        elif current is None:
            continue
        elif line == "ER":
            current = None
        elif line.startswith("   "):
            current[-1][1].append(line[3:])
        elif len(line) >= 2:
            current.append((line[:2], [line[3:]]))
    return records


def value(record, tag):
    for t, lines in record:
        if t == tag:
            return lines
    return None


def plain(records, newline="\n"):
    out = "FN Clarivate Analytics Web of Science\nVR 1.0\n"
    for r in records:
        for tag, lines in r:
            out += tag + " " + lines[0] + "\n" + "".join("   " + l + "\n" for l in lines[1:])
        out += "ER\n\n"
    return (out + "EF\n").replace("\n", newline).encode()


def tab_delimited(records, newline="\n"):
    """The records as a tab-delimited export writes them: list fields joined by "; ", the
    lines of a wrapped field by a blank, a tab at the end of each row."""
    rows = ["\t".join(TAGS_71) + "\t"]
    for r in records:
        cells = []
        for tag in TAGS_71:
            lines = value(r, tag)
            cells.append("" if lines is None else ("; " if tag in LISTS else " ").join(lines))
        rows.append("\t".join(cells) + "\t")
    return newline.join(rows) + newline


def summary_numbers(stderr):
    text = stderr.decode()
    numbers = {}
    for m in re.finditer(r"^  ((?:  )?[a-zA-Z][a-zA-Z ]+?) +(\d+)(?:  |$)", text, re.M):
        numbers[m.group(1).strip()] = int(m.group(2))
    return numbers


class Sources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        e2e.use_system_python()

    def generated(self, work, records, *extra):
        path = os.path.join(work, "generated.txt")
        if not e2e.generate(path, "--records", str(records), "--seed", "11", *extra):
            self.skipTest("wosgen.py not found")
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        return data

    def run_study(self, folder, download):
        os.makedirs(folder)
        shutil.copyfile(download, os.path.join(folder, "data.txt"))
        done = e2e.run_program(folder, b"N\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        return done

    def test_tab_delimited_round_trip_gives_the_same_countries_and_figures(self):
        work = e2e.scratch(self)
        original = self.generated(work, 120)
        with open(os.path.join(work, "original.txt"), "wb") as f:
            f.write(original)
        text = tab_delimited(parse_plain(original))
        forms = {
            "utf8.txt": ("\ufeff" + text).encode("utf-8"),
            "utf16le.txt": ("\ufeff" + text.replace("\n", "\r\n")).encode("utf-16-le"),
            "utf16be.txt": ("\ufeff" + text).encode("utf-16-be"),
        }
        reference = self.run_study(os.path.join(work, "reference"), os.path.join(work, "original.txt"))
        for name, data in forms.items():
            with self.subTest(form=name):
                with open(os.path.join(work, name), "wb") as f:
                    f.write(data)
                out = name + ".plain"
                done = merge(work, "-o", out, name)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("Web of Science tab-delimited", done.stderr.decode())
                self.assertEqual(summary_numbers(done.stderr)["records written"], 120)
                folder = os.path.join(work, "run-" + name)
                converted = self.run_study(folder, os.path.join(work, out))
                for table in ("words.txt", "matrix.txt", "coocc.dat", "cosine.dat"):
                    self.assertEqual(e2e.read(folder, table), e2e.read(os.path.join(work, "reference"), table),
                                     (name, table))
                # The result screen (its counts and Pearson's r) is the same.
                self.assertEqual(e2e.screens(converted.stdout)[-1], e2e.screens(reference.stdout)[-1])
                # The report: the same countries, figures and corresponding counts.
                for folder_ in (folder, os.path.join(work, "reference")):
                    if not os.path.exists(os.path.join(folder_, "report")):
                        done = subprocess.run([e2e.BINARY, "report"], cwd=folder_, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, timeout=300)
                        self.assertEqual(done.returncode, 0, done.stderr)
                for name_ in ("countries.csv", "links.csv", "country_years.csv", "years.csv"):
                    self.assertEqual(e2e.read(os.path.join(folder, "report"), name_),
                                     e2e.read(os.path.join(work, "reference", "report"), name_), (name, name_))

    def test_one_study_from_both_databases_keeps_the_web_of_science_copies(self):
        work = e2e.scratch(self)
        wos = parse_plain(self.generated(work, 40))
        # The WoS copies of records 0 and 1 have no addresses: their Scopus copies are kept.
        for k in (0, 1):
            wos[k] = [(t, v) for t, v in wos[k] if t != "C1"]
        with open(os.path.join(work, "wos.txt"), "wb") as f:
            f.write(plain(wos))
        # Scopus exports records 0-29 (their DOIs written otherwise; records 20-29 without a
        # DOI, found by title and year) and 5 records the Web of Science does not have.
        header = ["Authors", "Author full names", "Title", "Year", "Source title", "DOI",
                  "Authors with affiliations", "Affiliations", "Cited by", "EID"]
        rows = []
        title_matches = 0
        for k, r in enumerate(wos[:30]):
            doi = (value(r, "DI") or [""])[0]
            title = " ".join(value(r, "TI"))
            if k >= 20 or not doi:
                doi = ""
                title = title.upper() + "."
                title_matches += 1
            else:
                doi = "https://doi.org/" + doi.upper()
            authors = [a.replace(",", "") + "." for a in value(r, "AU")]
            rows.append(["; ".join(authors), "; ".join(value(r, "AF") or value(r, "AU")), title, value(r, "PY")[0],
                         value(r, "SO")[0], doi, "%s, Univ Test, Lima, Peru" % authors[0],
                         "Univ Test, Lima, Peru", "3", "2-s2.0-%d" % (1000 + k)])
        for k in range(5):
            rows.append(["Only S.", "Only, Scopus", "A Scopus-only record %d" % k, "2020", "J", "10.9/only%d" % k,
                         "Only S., Univ X, Quito, Ecuador", "Univ X, Quito, Ecuador", "", "2-s2.0-%d" % k])
        buffer = io.StringIO()
        csv.writer(buffer, quoting=csv.QUOTE_ALL, lineterminator="\n").writerows([header] + rows)
        with open(os.path.join(work, "scopus.csv"), "w", encoding="utf-8-sig") as f:
            f.write(buffer.getvalue())
        before = set(os.listdir(work))
        for order in (["wos.txt", "scopus.csv"], ["scopus.csv", "wos.txt"]):
            with self.subTest(order=order):
                done = merge(work, "-o", "out.txt", *order)
                self.assertEqual(done.returncode, 0, done.stderr)
                n = summary_numbers(done.stderr)
                self.assertEqual(n["records read"], 75)
                self.assertEqual(n["duplicates dropped"], 30)
                self.assertEqual(n["by UT"], 0)
                self.assertEqual(n["by DOI"], 30 - title_matches)
                self.assertEqual(n["by title and year"], title_matches)
                self.assertEqual(n["records written"], 45)
                self.assertEqual(n["from Web of Science plain text"], 38)
                self.assertEqual(n["from Scopus CSV"], 7)
                err = done.stderr.decode()
                self.assertIn("'wos.txt': Web of Science plain text, 40 records", err)
                self.assertIn("'scopus.csv': Scopus CSV (newer layout), 35 records", err)
                merged = parse_plain(e2e.read(work, "out.txt"))
                self.assertEqual(len(merged), 45)
                uts = [value(r, "UT")[0] for r in merged]
                # Every WoS record with addresses is there as it was read.
                for r in wos[2:]:
                    self.assertIn(r, merged)
                self.assertIn("2-s2.0-1000", uts)
                self.assertIn("2-s2.0-1001", uts)
                self.assertEqual(value(merged[uts.index("2-s2.0-1000")], "C1"),
                                 ["[%s.] Univ Test, Lima, Peru" % value(wos[0], "AU")[0]])
                # The first file's order: the kept copy stands where the first copy was read.
                if order[0] == "wos.txt":
                    self.assertEqual(uts[:2], ["2-s2.0-1000", "2-s2.0-1001"])
                    self.assertEqual(uts[2:40], [value(r, "UT")[0] for r in wos[2:]])
                os.remove(os.path.join(work, "out.txt"))
        self.assertEqual(set(os.listdir(work)), before)

    def test_the_run_reads_a_merged_scopus_export_with_its_countries(self):
        work = e2e.scratch(self)
        sample = os.path.join(SAMPLES, "scopus-new-layout.csv")
        if not os.path.exists(sample):
            self.skipTest("../shared/samples is not there")
        shutil.copyfile(sample, os.path.join(work, "scopus.csv"))
        done = merge(work, "scopus.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        e2e.run_program(work, b"N\n")
        words = e2e.read(work, "words.txt").decode("latin-1").split()
        for country in ("India", "Brazil", "Australia", "Poland", "China"):
            self.assertIn(country, words)

    def test_the_tab_delimited_sample_and_its_plain_text_are_one_study(self):
        work = e2e.scratch(self)
        sample = os.path.join(SAMPLES, "wos-tab-delimited-53-columns.txt")
        if not os.path.exists(sample):
            self.skipTest("../shared/samples is not there")
        done = merge(work, "-o", "a.txt", sample)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(summary_numbers(done.stderr)["records written"], 68)
        done = merge(work, "-o", "b.txt", "a.txt", sample)
        self.assertEqual(done.returncode, 0, done.stderr)
        n = summary_numbers(done.stderr)
        self.assertEqual((n["by UT"], n["records written"]), (68, 68))
        self.assertEqual(e2e.read(work, "b.txt"), e2e.read(work, "a.txt"))

    def test_bad_input_is_named_and_nothing_is_written(self):
        work = e2e.scratch(self)
        with open(os.path.join(work, "good.txt"), "wb") as f:
            f.write(plain([[("PT", ["J"]), ("TI", ["A"]), ("UT", ["WOS:1"])]]))
        files = {
            "no_columns.csv": b'"Authors","Year","Source title"\n"A B.","2020","J"\n',
            "wide.csv": b'Authors,Title,Source title,EID\nA B.,T,J,2-s2.0-1\nA B.,T,J,2-s2.0-2,extra\n',
            "quote.csv": b'Authors,Title,Source title,EID\nA B.,T,J,2-s2.0-1\n"A B.,T,J,2-s2.0-2\n',
            "surrogate.txt": ("\ufeffPT\tAU\tTI\tUT\nJ\tX\tA\tWOS:1\nJ\tX\t".encode("utf-16-le") + b"\x00\xd8" +
                              "B\tWOS:2\n".encode("utf-16-le")),
            "short_row.txt": b"PT\tTI\tUT\t\nJ\tA\tWOS:1\t\nJ\tB\n",
        }
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(b"the earlier data.txt\n")
        before = e2e.snapshot(work)
        cases = [
            ("no_columns.csv", "'no_columns.csv' (Scopus CSV) is damaged: line 1: the header row has no "
                               "column \"Title\" and \"EID\" or \"DOI\"; nothing was written"),
            ("wide.csv", "'wide.csv' (Scopus CSV (older layout)) is damaged: line 3: a row of 5 fields where the "
                         "header names 4; nothing was written"),
            ("quote.csv", "'quote.csv' (Scopus CSV (older layout)) is damaged: line 3: a quoted field that is never "
                          "closed (an unbalanced quote) in the row beginning here; nothing was written"),
            ("surrogate.txt", "'surrogate.txt' (Web of Science tab-delimited (UTF-16 LE)) is damaged: line 3: a "
                              "broken UTF-16 character (a surrogate without its pair); nothing was written"),
            ("short_row.txt", "'short_row.txt' (Web of Science tab-delimited (UTF-8)) is damaged: line 3: a row of 2 "
                              "cells where the header names 3; nothing was written"),
        ]
        for name, message in cases:
            with self.subTest(name=name):
                done = merge(work, "good.txt", name)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(), "wos-collab merge: " + message + "\n")
                self.assertEqual(e2e.snapshot(work), before)

    def test_a_device_is_refused_at_once(self):
        work = e2e.scratch(self)
        start = time.monotonic()
        for device in ("/dev/zero", "/dev/null"):
            done = merge(work, device, timeout=10)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr.decode(),
                             "wos-collab merge: '%s' is a device, not a download: name a file or a pipe\n" % device)
        self.assertLess(time.monotonic() - start, 5)
        self.assertEqual(os.listdir(work), [])
        # A pipe is read as before.
        done = subprocess.run(["bash", "-c", '"$0" merge -o out.txt <(cat "$1")', e2e.BINARY, e2e.SAMPLE],
                              cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_download_cut_short_gives_whole_records_and_names_the_file(self):
        work = e2e.scratch(self)
        data = self.generated(work, 10)
        records = parse_plain(data)
        whole = plain(records)
        cut_at = whole.index(b"\nER\n", whole.index(b"PT J", len(whole) // 2)) - 40  # inside a record
        with open(os.path.join(work, "cut.txt"), "wb") as f:
            f.write(whole[:cut_at])
        done = merge(work, "-o", "out.txt", "cut.txt")
        self.assertEqual(done.returncode, 0, done.stderr)
        err = done.stderr.decode()
        self.assertIn("note: 'cut.txt' ends inside a record (an interrupted download?); that record was left out",
                      err)
        n = summary_numbers(done.stderr)
        kept = whole[:cut_at].count(b"\nER\n")
        self.assertEqual((n["records written"], n["records cut short"]), (kept, 1))
        out = e2e.read(work, "out.txt")
        self.assertEqual(parse_plain(out), records[:kept])
        self.assertTrue(out.endswith(b"ER\n\nEF\n"))
        # Ended by EF or by its ER line, the last record is whole.
        for end in (b"ER\n", b"ER", b"EF\n"):
            with open(os.path.join(work, "cut.txt"), "wb") as f:
                f.write(whole[:cut_at] + b"\n" + end)
            done = merge(work, "-o", "out.txt", "cut.txt")
            self.assertNotIn("cut short", done.stderr.decode())
            self.assertEqual(summary_numbers(done.stderr)["records written"], kept + 1)

    def test_the_merge_needs_little_more_room_than_out(self):
        """The temporary file of the merged records gives its space back as OUT is written:
        OUT of 7.5 MB is written in a folder with 9 MB free; with less, the message says what
        OUT needs. The folder is a small tmpfs in a mount namespace of the test's own."""
        work = e2e.scratch(self)
        with open(os.path.join(work, "in.txt"), "wb") as f:
            f.write(self.generated(work, 1500))
        size = os.path.getsize(os.path.join(work, "in.txt"))
        self.assertGreater(size, 7 << 20)
        os.mkdir(os.path.join(work, "small"))
        script = 'mount -t tmpfs -o size=$1 tmpfs small && "$0" merge -o small/out.txt in.txt; echo "rc=$?"; ls small'
        results = {}
        for room in ("9m", "8m"):
            done = subprocess.run(["unshare", "-rm", "sh", "-c", script, e2e.BINARY, room], cwd=work,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            if b"rc=" not in done.stdout:
                self.skipTest("no mount namespace here: " + done.stderr.decode(errors="replace"))
            results[room] = done
        self.assertIn(b"rc=0\nout.txt\n", results["9m"].stdout, results["9m"].stderr)
        self.assertIn(b"rc=1\n", results["8m"].stdout)
        self.assertEqual(results["8m"].stdout.split(b"rc=1\n")[1], b"")  # nothing left behind
        self.assertIn("No space left on device (OUT needs about 8 MB in its folder;", results["8m"].stderr.decode())


if __name__ == "__main__":
    unittest.main()
