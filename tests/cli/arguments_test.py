"""The command line: help, version, -C and the usage errors, each run against a study
folder holding a complete earlier run (the bundled sample). Where nothing should run,
every file of the folder must be byte-identical afterwards and no file may appear."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402


class Arguments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.study, cls.transcript = e2e.finished_study(e2e.SAMPLE, cls, "wos-cli-")
        cls.before = e2e.snapshot(cls.study)

    def run_args(self, args, cwd=None):
        return subprocess.run([e2e.BINARY, *args], cwd=cwd or self.study, input=b"",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def test_cases_where_nothing_runs(self):
        # (arguments, exit status, text expected on stdout, text expected on stderr)
        cases = [
            (["--help"], 0, "Usage: wos-collab", None),
            (["-h"], 0, "Usage: wos-collab", None),
            (["--version"], 0, "wos-collab 1.", None),
            (["-C", ".", "--help"], 0, "Usage: wos-collab", None),
            (["--bogus"], 2, None, "wos-collab: unknown option '--bogus'"),
            (["-x"], 2, None, "wos-collab: unknown option '-x'"),
            (["bogus"], 2, None, "wos-collab: unknown command 'bogus'"),
            ([""], 2, None, "wos-collab: unknown command ''"),
            (["-C"], 2, None, "wos-collab: option -C needs a folder"),
            (["-C", "no-such-folder"], 2, None, "wos-collab: cannot work in folder 'no-such-folder'"),
            (["-C", "data.txt"], 2, None, "cannot work in folder 'data.txt'"),
            (["-C", "no-such-folder", "bogus"], 2, None, "unknown command 'bogus'"),
            (["report", "--help"], 0, "Usage: wos-collab", None),
            (["report", "extra"], 2, None, "wos-collab report: unexpected argument 'extra'"),
            (["report", "--", "-x"], 2, None, "wos-collab report: unexpected argument '--'"),
            (["merge"], 2, None, "wos-collab merge: merge needs at least one FILE"),
            (["merge", "--bogus", "data.txt"], 2, None, "wos-collab merge: unknown option '--bogus'"),
            (["merge", "-o"], 2, None, "wos-collab merge: option -o needs a file name"),
            (["-C", ".", "merge", "-x", "data.txt"], 2, None, "wos-collab merge: unknown option '-x'"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                done = self.run_args(args)
                self.assertEqual(done.returncode, status, done.stderr)
                stdout, stderr = done.stdout.decode(), done.stderr.decode()
                if out is not None:
                    self.assertIn(out, stdout)
                    self.assertEqual(stderr, "")
                if err is not None:
                    self.assertEqual(stdout, "")
                    lines = stderr.split("\n")
                    self.assertIn(err, lines[0])
                    # One line naming the argument, then the pointer to --help (a folder
                    # that cannot be used is no wrong argument: its one line says why).
                    hint = [] if "cannot work" in err else ["Try 'wos-collab --help'."]
                    self.assertEqual(lines[1:], hint + [""], stderr)
                self.assertEqual(e2e.snapshot(self.study), self.before)

    def test_help_names_the_exit_statuses_and_files(self):
        text = self.run_args(["--help"]).stdout.decode()
        for word in ["Exit status", "130", "-C DIR", "data.txt", "--version", "report/", "report [--thesaurus FILE] [--min-papers N] [--periods A-B,...]  ", "--min-papers N",
                     "--periods A-B,..."]:
            self.assertIn(word, text)

    def test_c_runs_the_full_run_in_the_named_folder(self):
        outside = e2e.scratch(self, "wos-cli-elsewhere-")
        work = os.path.join(outside, "study")
        os.mkdir(work)
        shutil.copyfile(e2e.SAMPLE, os.path.join(work, "data.txt"))
        with_c = subprocess.run([e2e.BINARY, "-C", "study"], cwd=outside, input=b"N\n",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(with_c.returncode, 0, with_c.stderr)
        self.assertEqual(sorted(os.listdir(outside)), ["study"])
        self.assertEqual(with_c.stdout, self.transcript)
        for name in e2e.ANALYSIS_FILES:
            if name.endswith(".dbf"):
                continue  # header dates
            with open(os.path.join(work, name), "rb") as a, \
                    open(os.path.join(self.study, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)


if __name__ == "__main__":
    unittest.main()
