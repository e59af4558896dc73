"""What a person sees in a real terminal (tmux, 80 x 25): a whole interactive run on a
concatenated download (the question, the opening text and "Any key >", the processing
lines, the result screen), and the failure dialog of a skipped import in an empty folder
driven with Tab, arrows and letters. After every end the terminal settings are those
found at the start."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wos_e2e as e2e  # noqa: E402

QUESTION = " Do you wish to skip the database management? (Y/N)  N"
OPENING = [
    "",
    "The data are from ISI's Web-of-Science in the format \"Plain text\".",
    "The program assumes a file with input and with the name \"data.txt\".",
    "",
    "Note that the default name for the saved file is \"savedrecs.txt\".",
    "This is too long a filename for this program to handle.",
    "Rename it into \"data.txt\", please.",
    "",
    "The output is the organization of this information in files which allow for",
    "relational database management (e.g., MS Access) or separate analysis as",
    "spreadsheets. These files are in the dBASE-format.",
    "",
    "The program uses a lot of diskspace which is given free thereafter.",
    "Without sufficient diskspace an error is generated and the routine stops.",
    "",
]
PROCESSING = " Processing. Please wait."
SELECTED = re.compile(r"\x1b\[(?:[0-9;]*;)?44m (\w+) ")


class Terminal:
    """A tmux server of its own with one 80 x 25 window running a plain shell."""

    def __init__(self, test, folder):
        self.sock = "wos-e2e-%d-%d" % (os.getpid(), id(self))
        self.folder = folder
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "w", "-x", "80", "-y", "25",
                  "-c", folder, "env -i PATH=%s TERM=xterm-256color LANG=C.UTF-8 "
                  "bash --norc --noprofile" % os.environ.get("PATH", "/usr/bin:/bin"))
        test.addCleanup(self.tmux, "kill-server")
        self.tmux("set-option", "-g", "status", "off")
        self.tmux("resize-window", "-t", "w", "-x", "80", "-y", "25", check=False)
        time.sleep(0.3)

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.sock, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=check).stdout.decode("latin-1")

    def rows(self, escapes=False):
        args = ["capture-pane", "-p", "-t", "w"] + (["-e"] if escapes else [])
        return self.tmux(*args).split("\n")

    def row(self, r, escapes=False):
        rows = self.rows(escapes)
        return rows[r] if r < len(rows) else ""

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "w", *keys)

    def wait(self, what, predicate, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if predicate():
                return
            time.sleep(0.05)
        raise AssertionError("%s; screen:\n%s" % (what, "\n".join(self.rows())))

    def wait_row(self, r, text, timeout=30):
        self.wait("row %d is not %r" % (r, text), lambda: self.row(r) == text, timeout)

    def start(self):
        for name in ("before.txt", "after.txt", "exit.txt", "err.txt"):
            if os.path.exists(os.path.join(self.folder, name)):
                os.remove(os.path.join(self.folder, name))
        self.keys("clear; stty -a > before.txt; %s 2> err.txt; echo $? > exit.txt; "
                  "stty -a > after.txt" % e2e.BINARY, "Enter")

    def ended(self, test, status):
        after = os.path.join(self.folder, "after.txt")
        self.wait("the program did not end", lambda: os.path.exists(after) and
                  os.path.getsize(after) > 0)
        with open(os.path.join(self.folder, "exit.txt")) as f:
            test.assertEqual(f.read().strip(), str(status))
        with open(os.path.join(self.folder, "before.txt")) as f:
            before = f.read()
        with open(after) as f:
            test.assertEqual(f.read(), before, "terminal settings not restored")
        with open(os.path.join(self.folder, "err.txt"), "rb") as f:
            return f.read().decode("latin-1")

    def selected(self):
        """The highlighted choice of the failure dialog (bright white on blue)."""
        for line in self.rows(escapes=True):
            if "Quit" in line:
                m = SELECTED.search(line)
                return m.group(1) if m else None
        return None


def batch_result(folder):
    """Rows 10-14 of the result screen of a batch run in `folder`."""
    done = e2e.run_program(folder, b"N\n")
    assert done.returncode == 0, done.stderr
    return [e2e.row(e2e.screens(done.stdout)[-1], r) for r in range(10, 15)]


class TerminalRun(unittest.TestCase):
    def setUp(self):
        self.assertIsNotNone(shutil.which("tmux"), "tmux is not installed")
        self.folder = e2e.scratch(self, "wos-e2e-tty-")

    def test_whole_interactive_run(self):
        # Thirty copies of the sample, concatenated as successive downloads are.
        with open(e2e.SAMPLE, "rb") as f:
            sample = f.read()
        download = sample * 30
        for folder in (self.folder, e2e.scratch(self, "wos-e2e-ttyref-")):
            with open(os.path.join(folder, "data.txt"), "wb") as f:
                f.write(download)
        expected = batch_result(folder)

        term = Terminal(self, self.folder)
        term.start()
        term.wait_row(16, QUESTION)
        term.keys("n")
        term.wait_row(16, "Any key >")
        # Line k of the opening text on row k, the pause prompt below the last one.
        self.assertEqual(term.rows()[:17],
                         [""] + [line.rstrip() for line in OPENING] + ["Any key >"])
        term.keys("x")

        # The processing lines appear at rows 12, 13 and 14 until the result screen.
        seen = set()
        end = time.time() + 300

        def result_shown():
            rows = term.rows()
            for r, line in enumerate(rows):
                if line == PROCESSING:
                    seen.add(r)
            return len(rows) > 14 and rows[14] == expected[4]
        while not result_shown():
            self.assertLess(time.time(), end, "no result screen:\n" + "\n".join(term.rows()))
            time.sleep(0.02)
        self.assertTrue(seen, "the processing line was never seen")
        self.assertLessEqual(seen, {12, 13, 14})
        rows = term.rows()
        self.assertEqual(rows[10:15], expected)
        self.assertTrue(all(not rows[r] for r in range(25) if r not in (10, 11, 13, 14)),
                        "\n".join(rows))
        term.keys("Enter")
        self.assertEqual(term.ended(self, 0), "")

    def test_failure_dialog_of_a_skipped_import(self):
        term = Terminal(self, self.folder)
        term.start()
        term.wait_row(16, QUESTION)
        term.keys("y")
        term.wait("no open failure dialog",
                  lambda: any("Error DBFNTX/1001  Open error: cs.dbf" in r for r in term.rows()))
        rows = term.rows()
        box = [r for r in rows if r.strip().startswith("|")]
        self.assertTrue(any("(DOS Error 2)" in r for r in box), "\n".join(rows))
        self.assertTrue(any(re.search(r"Quit +Retry +Default", r) for r in box), "\n".join(rows))
        self.assertEqual(term.selected(), "Quit")

        # Tab and the arrows move the highlight round the three choices, both ways.
        for key, want in (("Tab", "Retry"), ("Right", "Default"), ("Right", "Quit"),
                          ("Left", "Default"), ("BTab", "Retry"), ("BTab", "Quit"),
                          ("Left", "Default")):
            term.keys(key)
            term.wait("%s did not select %s" % (key, want), lambda: term.selected() == want, 10)
        # Esc answers nothing: the dialog comes back with Quit selected.
        term.keys("Escape")
        term.wait("Esc: dialog not shown again", lambda: term.selected() == "Quit", 10)

        # r retries the open: with cs.dbf now in place the analysis runs to its result.
        reference = e2e.scratch(self, "wos-e2e-ttyref-")
        shutil.copyfile(e2e.SAMPLE, os.path.join(reference, "data.txt"))
        expected = batch_result(reference)
        shutil.copyfile(os.path.join(reference, "cs.dbf"), os.path.join(self.folder, "cs.dbf"))
        term.keys("r")
        term.wait("no result screen after Retry", lambda: term.rows()[10:15] == expected, 60)
        term.keys("Enter")
        self.assertEqual(term.ended(self, 0), "")

        # Once more in an empty folder: d takes Default, the next table operation fails
        # with Quit as its only choice; a letter of no choice does nothing, Q quits.
        for name in os.listdir(self.folder):
            if name.endswith((".dbf", ".ntx", ".txt", ".dat", ".sps")):
                os.remove(os.path.join(self.folder, name))
        term.start()
        term.wait_row(16, QUESTION)
        term.keys("Y")
        term.wait("no open failure dialog", lambda: term.selected() == "Quit")
        term.keys("d")
        term.wait("Default did not lead on",
                  lambda: any("Workarea not in use" in r for r in term.rows()), 10)
        rows = term.rows()
        self.assertFalse(any("Retry" in r or "Default" in r for r in rows), "\n".join(rows))
        term.keys("d")
        time.sleep(0.3)
        self.assertEqual(term.selected(), "Quit")
        term.keys("Q")
        report = term.ended(self, 1)
        self.assertIn("Error DBCMD/2001  Workarea not in use", report)
        self.assertIn("Called from ", report)


if __name__ == "__main__":
    if not e2e.BINARY:
        sys.exit("WOS_BINARY is not set")
    unittest.main()
