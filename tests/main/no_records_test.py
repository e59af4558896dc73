"""A data.txt that holds no record (another export format, an empty file) ends the run
before the import erases anything: a message screen saying what the file looks like and
which export to choose, a key, exit status 1, and every file of a complete earlier run
byte-identical. Checked when the import is chosen and again after the opening's pause,
during which data.txt may be replaced."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

FIXTURES = os.path.join(e2e.SOURCE, "tests", "fixtures", "download")
ROWS = {
    10: '           The file data.txt holds no records in the format "Plain text".',
    12: "           Export the records again from the Web of Science with",
    13: '           Export > "Plain text file" and save the file as data.txt.',
    14: "Press any key to continue...",
}

CONVERTIBLE = ("looks like a tab-delimited export", "looks like a Scopus CSV export")


class NoRecords(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.study, _ = e2e.finished_study(e2e.SAMPLE, cls, "wos-norecords-")

    def earlier_run(self):
        folder = e2e.scratch(self)
        for name in os.listdir(self.study):
            shutil.copyfile(os.path.join(self.study, name), os.path.join(folder, name))
        return folder

    def check_message_screen(self, screen, looks):
        rows = dict(ROWS)
        if looks in CONVERTIBLE:  # the merge turns these into a "Plain text" download
            rows[12] = "           Turn it into one with the command  wos-collab merge data.txt"
            rows[13] = '           (data.txt is then rewritten in the format "Plain text").'
        for r, text in rows.items():
            self.assertEqual(e2e.row(screen, r), text)
        self.assertEqual(e2e.row(screen, 11), "           It %s." % looks)
        self.assertEqual(len(screen), 15)

    def test_each_kind_ends_the_run_with_every_file_as_it_was(self):
        cases = [
            ("tab_delimited.txt", "looks like a tab-delimited export"),
            ("utf16_tab_delimited.txt", "looks like a tab-delimited export"),
            ("utf16_text.txt", "looks like UTF-16 text (two bytes per character)"),
            ("export.ris", 'looks like a RIS export (lines like "TY  - JOUR")'),
            ("export.bib", 'looks like a BibTeX export (entries like "@article{")'),
            ("workbook.xlsx", "looks like an Excel workbook (.xlsx)"),
            ("workbook.xls", "looks like an Excel 97-2003 workbook (.xls)"),
            ("scopus.csv", "looks like a Scopus CSV export"),
            ("no_records.txt", 'has no line beginning "PT ", where a record begins'),
            ("empty.txt", "is empty"),
        ]
        folder = self.earlier_run()
        for name, looks in cases:
            with self.subTest(name=name):
                if name == "utf16_text.txt":  # UTF-16 that is no tab-delimited export
                    with open(os.path.join(folder, "data.txt"), "wb") as f:
                        f.write("\ufeffPT J\nAU Smith, J\nER\n".encode("utf-16-le"))
                else:
                    shutil.copyfile(os.path.join(FIXTURES, name), os.path.join(folder, "data.txt"))
                before = e2e.snapshot(folder)
                done = e2e.run_program(folder, b"N\n")
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, b"")
                screens = e2e.screens(done.stdout)
                self.assertEqual(len(screens), 2)
                self.check_message_screen(screens[1], looks)
                self.assertEqual(e2e.snapshot(folder), before)

    def test_a_skipped_import_does_not_look_at_data_txt(self):
        folder = self.earlier_run()
        shutil.copyfile(os.path.join(FIXTURES, "export.ris"), os.path.join(folder, "data.txt"))
        done = e2e.run_program(folder, b"Y")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"Pearson's r = 0", done.stdout)

    def test_data_txt_replaced_during_the_opening_pause(self):
        """The opening's "Any key >" pause is where a researcher may still swap data.txt:
        the check is made again after it, before normalisation."""
        folder = self.earlier_run()
        data = os.path.join(folder, "data.txt")
        p = subprocess.Popen([e2e.BINARY], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        p.stdin.write(b"N")
        p.stdin.flush()
        seen = b""
        while seen.count(e2e.SEPARATOR.encode()) < 2:  # the question, then the opening text
            chunk = p.stdout.read1(4096)
            self.assertTrue(chunk, seen)
            seen += chunk
        self.assertIn(b"Any key >", seen)
        shutil.copyfile(os.path.join(FIXTURES, "tab_delimited.txt"), data)
        before = e2e.snapshot(folder)
        out, err = p.communicate(b"\n", timeout=60)
        self.assertEqual(p.returncode, 1, err)
        screens = e2e.screens(seen + out)
        self.assertEqual(len(screens), 3)
        self.check_message_screen(screens[2], "looks like a tab-delimited export")
        self.assertEqual(e2e.snapshot(folder), before)


if __name__ == "__main__":
    unittest.main()
