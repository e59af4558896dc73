"""Progress while the import and the analysis run: in a real terminal (tmux) a line on the
bottom row names the step and how far it is, and is gone when the result screen waits for
its key; with standard output not a terminal and standard error one (a pty), the same line
is rewritten in place on standard error and cleared at the end, and the transcript is the
one a run without a terminal writes."""

import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wos_e2e as e2e  # noqa: E402
from terminal_run_test import QUESTION, Terminal  # noqa: E402

LINE = re.compile(r"^(Import|Analysis): [a-z0-9.,\- ]+   [0-9.,]+ of [0-9.,]+ (lines|records|MB)  \d+%  \d+:\d\d")


class ProgressRun(unittest.TestCase):
    """A download long enough for the line to be drawn (a hundred copies of the sample,
    4,000 publications, a second or two), and its batch run without any terminal as the
    reference."""

    @classmethod
    def setUpClass(cls):
        cls.reference = tempfile.mkdtemp(prefix="wos-e2e-progressref-")
        with open(e2e.SAMPLE, "rb") as f:
            cls.data = f.read() * 100
        with open(os.path.join(cls.reference, "data.txt"), "wb") as f:
            f.write(cls.data)
        cls.plain = e2e.run_program(cls.reference, b"N\n")
        cls.expected = [e2e.row(e2e.screens(cls.plain.stdout)[-1], r) for r in range(10, 15)]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.reference, True)

    def folder_with_download(self):
        self.assertEqual(self.plain.returncode, 0, self.plain.stderr)
        folder = e2e.scratch(self, "wos-e2e-progress-")
        with open(os.path.join(folder, "data.txt"), "wb") as f:
            f.write(self.data)
        return folder

    def test_bottom_row_of_a_terminal(self):
        folder = self.folder_with_download()
        expected = self.expected
        term = Terminal(self, folder)
        term.start()
        term.wait_row(16, QUESTION)
        term.keys("n")
        term.wait_row(16, "Any key >")
        term.keys("x")
        seen = []
        end = time.time() + 300
        # One capture per look: the line is drawn for a second or two, and on a busy
        # machine each capture takes a while.
        while True:
            rows = term.rows() + [""] * 25
            bottom = rows[24]
            if bottom and (not seen or seen[-1] != bottom):
                seen.append(bottom)
            if rows[14] == expected[4]:
                break
            self.assertLess(time.time(), end, "no result screen:\n" + "\n".join(rows))
            time.sleep(0.01)
        self.assertTrue(seen, "no progress line seen")
        for line in seen:
            self.assertRegex(line, LINE)
        # The result screen waits for its key exactly as it is without progress.
        term.wait("the progress line stayed", lambda: term.row(24) == "", 5)
        rows = term.rows()
        self.assertEqual(rows[10:15], expected)
        self.assertTrue(all(not rows[r] for r in range(25) if r not in (10, 11, 13, 14)), "\n".join(rows))
        term.keys("Enter")
        self.assertEqual(term.ended(self, 0), "")

    def test_standard_error_when_it_alone_is_a_terminal(self):
        folder = self.folder_with_download()
        plain = self.plain
        self.assertEqual(plain.stderr, b"")

        master, slave = pty.openpty()
        received = bytearray()

        def read_terminal():
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    return
                if not chunk:
                    return
                received.extend(chunk)
        reader = threading.Thread(target=read_terminal)
        reader.start()
        try:
            done = subprocess.run([e2e.BINARY], cwd=folder, input=b"N\n", stdout=subprocess.PIPE,
                                  stderr=slave, timeout=300)
        finally:
            os.close(slave)
            reader.join(10)
            os.close(master)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, plain.stdout)
        # "\r" line "\x1b[K" for each drawing, "\r\x1b[K" at the end.
        pieces = bytes(received).decode("ascii").split("\r")
        self.assertEqual(pieces[0], "")
        self.assertEqual(pieces[-1], "\x1b[K")
        self.assertGreater(len(pieces), 2, pieces)
        for piece in pieces[1:-1]:
            self.assertTrue(piece.endswith("\x1b[K"), repr(piece))
            self.assertRegex(piece[:-3], LINE)


if __name__ == "__main__":
    unittest.main()
