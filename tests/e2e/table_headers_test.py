"""Every table a run created or changed has a header that agrees with its records, however
the run ends: a cancel (SIGINT or SIGTERM) that arrives while a table is being written, the
copies of the analysis among them, and a disk that fills up in the middle of a table. The
fault library sends the signal, or lets the disk run out, at a chosen offset of a chosen
file, so each point of the table below is met exactly. After each run every table is read
back with dbfread and its header checked against its size."""

import os
import shutil
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wos_e2e as e2e  # noqa: E402

e2e.use_system_python()

# (file, offset) about half way through the file in a run on the generated download of 1,000
# records below. The import's points are met in a full run; the analysis's, among them its
# two copies (cs1 of cs, matrix2 of matrix), in a run of the analysis alone on the clean
# run's cs.dbf. Tables smaller than the record window (256 KiB) are written in one piece
# when they are closed.
IMPORT_POINTS = [
    ("data.dbf", 10_000_000),
    ("core.dbt", 12_000_000),
    ("cs.dbf", 240_000),
    ("cr.dbf", 12_000_000),
    ("wc10.dbf", 8_000),
]
ANALYSIS_POINTS = [
    ("cs1.dbf", 240_000),
    ("words.dbf", 2_500),
    ("matrix.dbf", 400_000),
    ("matrix2.dbf", 400_000),
    ("coocc.dbf", 20_000),
    ("cosine.dbf", 30_000),
]
POINTS = IMPORT_POINTS + ANALYSIS_POINTS
# The copies are also cancelled by SIGTERM.
TERM_POINTS = [("cs1.dbf", 300_000), ("matrix2.dbf", 600_000)]


class TableHeaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.mkdtemp(prefix="wos-headers-src-")
        cls.addClassCleanup(shutil.rmtree, folder, True)
        cls.source = os.path.join(folder, "data.txt")
        if not e2e.generate(cls.source, "--records", "1000", "--seed", "5"):
            raise unittest.SkipTest("the download generator is not beside the repository")
        # A clean run: tables equal to its own need no second reading.
        cls.clean = os.path.join(folder, "clean")
        os.mkdir(cls.clean)
        shutil.copyfile(cls.source, os.path.join(cls.clean, "data.txt"))
        assert e2e.run_program(cls.clean, b"N\n").returncode == 0

    def run_with(self, name, **faults):
        """A full run, or the analysis alone when `name` is one of the analysis's files."""
        folder = e2e.scratch(self, "wos-headers-")
        if name in dict(IMPORT_POINTS):
            shutil.copyfile(self.source, os.path.join(folder, "data.txt"))
            answers = b"N\n"
        else:
            shutil.copyfile(os.path.join(self.clean, "cs.dbf"), os.path.join(folder, "cs.dbf"))
            answers = b"Y"
        done = e2e.run_program(folder, answers, timeout=300, env=e2e.fault_env(self, **faults))
        return folder, done

    def assert_written_so_far(self, folder, name):
        """The table the run stopped in counts the records it holds, and holds some."""
        path = os.path.join(folder, name)
        if name.endswith(".dbf") and os.path.exists(path):
            table = e2e.Table(path)
            self.assertTrue(table.size_consistent(), name)
            self.assertGreater(table.count, 0, "%s: its records are not counted" % name)

    def test_a_cancel_while_each_table_is_written(self):
        cases = [(name, offset, signal.SIGINT) for name, offset in POINTS] + \
                [(name, offset, signal.SIGTERM) for name, offset in TERM_POINTS]
        for name, offset, sig in cases:
            with self.subTest(file=name, offset=offset, signal=sig.name):
                folder, done = self.run_with(name, SIGNAL="%s:%d:%d" % (name, offset, sig))
                self.assertEqual(done.returncode, 130, done.stderr[-2000:])
                self.assertIn(b"Cancelled at: ", done.stderr)
                e2e.assert_tables_sound(self, folder, reference=self.clean)
                self.assert_written_so_far(folder, name)

    def test_a_full_disk_in_the_middle_of_each_table(self):
        for name, offset in POINTS:
            with self.subTest(file=name, offset=offset):
                folder, done = self.run_with(name, SPACE="%s:%d" % (name, offset))
                self.assertEqual(done.returncode, 1, done.stderr[-2000:])
                errors = [line for line in done.stderr.decode("latin-1").split("\r\n")
                          if line.startswith("Error ")]
                self.assertEqual(len(errors), 1, done.stderr[-2000:])
                self.assertIn(" Write error: %s (DOS Error 112)" % name, errors[0])
                e2e.assert_tables_sound(self, folder, reference=self.clean)
                self.assert_written_so_far(folder, name)


if __name__ == "__main__":
    if not e2e.BINARY:
        sys.exit("WOS_BINARY is not set")
    unittest.main()
