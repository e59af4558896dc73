"""What stands under data.txt when the import is chosen, and batch answers that run out.

A data.txt that is not a regular file (after following a link: a device such as /dev/null or
/dev/zero, a named pipe, a folder) ends the run before the import erases anything: a message
screen, a key, exit status 1, and every file of a complete earlier run byte-identical. A
link to a file that disappears between that check and the import's open ends in the
import's open failure, with nothing erased either. In batch mode, once standard input has
ended, a question asked again (the retry question when data.txt went away during the
pause) ends the run at once with one line on standard error."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

ROWS = {
    11: "           Save the download from the Web of Science as a file named data.txt",
    12: "           (or make data.txt a link to that file) and run the program again.",
    13: "Press any key to continue...",
}


class InputFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.study, _ = e2e.finished_study(e2e.SAMPLE, cls, "wos-inputfile-")

    def earlier_run(self):
        folder = e2e.scratch(self)
        for name in os.listdir(self.study):
            shutil.copyfile(os.path.join(self.study, name), os.path.join(folder, name))
        os.remove(os.path.join(folder, "data.txt"))
        return folder

    def pipe_elsewhere(self):
        path = os.path.join(e2e.scratch(self), "pipe")
        os.mkfifo(path)
        return path

    def test_what_is_no_regular_file_ends_the_run_with_every_file_as_it_was(self):
        def fifo(path):
            os.mkfifo(path)

        def folder_of_its_own(path):
            os.mkdir(path)
            with open(os.path.join(path, "inside"), "wb") as f:
                f.write(b"PT J\n")

        cases = [
            ("a link to /dev/null", lambda p: os.symlink("/dev/null", p), "links to a device"),
            ("a link to /dev/zero", lambda p: os.symlink("/dev/zero", p), "links to a device"),
            ("a named pipe", fifo, "is a named pipe"),
            ("a link to a named pipe", lambda p: os.symlink(self.pipe_elsewhere(), p), "links to a named pipe"),
            ("a folder", folder_of_its_own, "is a folder"),
        ]
        for what, make, says in cases:
            for answers, screens_seen in ((b"N\n", 2), (b"Y", None)):
                with self.subTest(data_txt=what, answers=answers):
                    folder = self.earlier_run()
                    make(os.path.join(folder, "data.txt"))
                    before = e2e.snapshot(folder, skip="data.txt")
                    done = e2e.run_program(folder, answers, timeout=20)
                    if screens_seen is None:
                        # The analysis alone does not look at data.txt.
                        self.assertEqual(done.returncode, 0, done.stderr)
                        continue
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertEqual(done.stderr, b"")
                    screens = e2e.screens(done.stdout)
                    self.assertEqual(len(screens), screens_seen)
                    self.assertEqual(e2e.row(screens[1], 10),
                                     "           data.txt is not a regular file: it %s." % says)
                    for r, text in ROWS.items():
                        self.assertEqual(e2e.row(screens[1], r), text)
                    self.assertEqual(e2e.snapshot(folder, skip="data.txt"), before)

    def test_data_txt_turned_into_a_pipe_during_the_opening_pause(self):
        folder = self.earlier_run()
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        p = subprocess.Popen([e2e.BINARY], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        seen = self.read_screens(p, b"N", 2)
        self.assertIn(b"Any key >", seen)
        os.remove(os.path.join(folder, "data.txt"))
        os.mkfifo(os.path.join(folder, "data.txt"))
        before = e2e.snapshot(folder, skip="data.txt")
        out, err = p.communicate(b"\n", timeout=20)
        self.assertEqual(p.returncode, 1, err)
        self.assertEqual(e2e.screens(seen + out)[2][10],
                         "           data.txt is not a regular file: it is a named pipe.")
        self.assertEqual(e2e.snapshot(folder, skip="data.txt"), before)

    def test_a_link_whose_file_disappears_before_the_import_opens_it(self):
        """The checks find a regular file; the fault library removes it just before the
        import's own open: the open failure, Quit at the end of input, nothing erased."""
        folder = self.earlier_run()
        kept = os.path.join(e2e.scratch(self), "download.txt")
        shutil.copyfile(e2e.SAMPLE, kept)
        os.symlink(kept, os.path.join(folder, "data.txt"))
        before = e2e.snapshot(folder, skip="data.txt")
        done = e2e.run_program(folder, b"N\n", timeout=60, env=e2e.fault_env(self, VANISH="data.txt"))
        self.assertFalse(os.path.exists(kept), "the fault did not happen")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(b"Open error: data.txt (DOS Error 2)", done.stderr)
        self.assertEqual(e2e.snapshot(folder, skip="data.txt"), before)

    # ---- batch answers that run out -------------------------------------------------------

    def read_screens(self, p, keys, n):
        p.stdin.write(keys)
        p.stdin.flush()
        seen = b""
        while seen.count(e2e.SEPARATOR.encode()) < n:
            chunk = p.stdout.read1(4096)
            self.assertTrue(chunk, seen)
            seen += chunk
        return seen

    def test_data_txt_removed_at_the_pause_ends_within_a_second(self):
        """The retry question is answered by the end of the input once; asked again, with
        nothing left to answer it, the run ends: status 1, one line on standard error, and
        the earlier run's files as they were."""
        folder = self.earlier_run()
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        p = subprocess.Popen([e2e.BINARY], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        seen = self.read_screens(p, b"N", 2)
        os.remove(os.path.join(folder, "data.txt"))
        before = e2e.snapshot(folder)
        start = time.monotonic()
        out, err = p.communicate(b"\n", timeout=20)
        self.assertLess(time.monotonic() - start, 1.0)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(err, b"wos-collab: no answer left for: Retry? (Y/N)\n")
        screens = e2e.screens(seen + out)
        self.assertEqual(len(screens), 4)  # the question, the opening, the retry question twice
        for screen in screens[2:]:
            self.assertEqual(e2e.row(screen, 10), "           There is no file data.txt")
        self.assertEqual(e2e.snapshot(folder), before)

    def test_answers_that_decline_or_come_in_time_still_work(self):
        """The retry question answered N goes on to the analysis on the earlier tables; a
        data.txt that comes back while the question waits is imported."""
        folder = self.earlier_run()
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        p = subprocess.Popen([e2e.BINARY], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        self.read_screens(p, b"N", 2)
        os.remove(os.path.join(folder, "data.txt"))
        self.read_screens(p, b"\n", 1)  # the retry question
        out, err = p.communicate(b"n", timeout=60)
        self.assertEqual(p.returncode, 0, err)
        self.assertIn(b"Pearson's r = 0", out)

        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        p = subprocess.Popen([e2e.BINARY], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        self.read_screens(p, b"N", 2)
        os.remove(os.path.join(folder, "data.txt"))
        self.read_screens(p, b"\n", 1)
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        out, err = p.communicate(b"y", timeout=60)
        self.assertEqual(p.returncode, 0, err)
        self.assertIn(b"Pearson's r = 0", out)
        self.assertEqual(e2e.masked(os.path.join(folder, "core.dbf")),
                         e2e.masked(os.path.join(self.study, "core.dbf")))


if __name__ == "__main__":
    unittest.main()
