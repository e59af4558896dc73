"""How `report` writes report/ and reads the run: every file is written first and all are put
in place together, so a report that fails at its third file leaves the old report/ byte for
byte; the new report is written into a folder of its own beside report/ and exchanged
with it in one step, so a signal or SIGKILL at any moment leaves report/ one whole report
(and the user's own files in it), the next report taking apart what a killed one left;
and the tables
are only read, so tables of mode 444 that the user may not write make the same report.
Faults come from the test library loaded with LD_PRELOAD (tests/support/preload)."""

import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

TWELVE = os.path.join(e2e.SOURCE, "tests", "fixtures", "report", "wosgen_12countries.txt")
REPORT_FILES = sorted(["countries.csv", "links.csv", "years.csv", "country_years.csv", "country_periods.csv",
                       "link_periods.csv", "network.graphml", "vosviewer-map.txt", "vosviewer-network.txt",
                       "vosviewer.json", "thesaurus-template.txt", "network.svg", "world.svg", "index.html"])
# The order in which the report makes its files: the third is years.csv.
THIRD = "years.csv"


def run_report(folder, env=None, argv0=None):
    return subprocess.run([argv0 or e2e.BINARY, "report"], cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, env=env)


class ReportFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.study, _ = e2e.finished_study(TWELVE, cls, "wos-reportfiles-")
        done = run_report(cls.study)
        assert done.returncode == 0, done.stderr
        cls.expected = e2e.snapshot(os.path.join(cls.study, "report"))

    def copy_of_study(self, with_report=True):
        target = os.path.join(e2e.scratch(self, "wos-reportfiles-"), "run")
        shutil.copytree(self.study, target)
        if not with_report:
            shutil.rmtree(os.path.join(target, "report"))
        return target

    def older_report(self, folder):
        """report/ as an earlier report left it: other bytes, so a mix would show."""
        for name in REPORT_FILES:
            with open(os.path.join(folder, "report", name), "wb") as f:
                f.write(b"older report: " + name.encode())
        return e2e.snapshot(os.path.join(folder, "report"), with_mtime=True)

    def test_a_report_that_fails_at_its_third_file_leaves_report_as_it_was(self):
        for faults in ({}, {"NO_TMPFILE": "1"}):
            with self.subTest(faults=faults):
                folder = self.copy_of_study()
                before = self.older_report(folder)
                done = run_report(folder, env=e2e.fault_env(self, FULL_AT="3", **faults))
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stderr.decode(), "wos-collab report: report/%s: cannot be written: "
                                 "No space left on device\n" % THIRD)
                self.assertEqual(e2e.snapshot(os.path.join(folder, "report"), with_mtime=True), before)
                # And the next report writes them all.
                self.assertEqual(run_report(folder).returncode, 0)
                self.assertEqual(e2e.snapshot(os.path.join(folder, "report")), self.expected)

    def report_files(self, folder):
        """The report's files in report/, and the other entries of report/."""
        state = e2e.snapshot(os.path.join(folder, "report"))
        return ({n: b for n, b in state.items() if n in REPORT_FILES},
                sorted(n for n in state if n not in REPORT_FILES))

    def others_in(self, folder):
        """A file and a folder of the user's in report/, which every report leaves there."""
        with open(os.path.join(folder, "report", "notes.txt"), "wb") as f:
            f.write(b"mine")
        os.makedirs(os.path.join(folder, "report", "drafts"))
        with open(os.path.join(folder, "report", "drafts", "a.txt"), "wb") as f:
            f.write(b"draft")
        return ["drafts/a.txt", "notes.txt"]

    def beside(self, folder):
        return sorted(n for n in os.listdir(folder) if n.startswith(".report-new-"))

    def test_a_killed_report_leaves_report_as_it_was(self):
        """SIGKILL at the first write of the fourth file: report/ holds the older files
        and the user's own. The new report's folder beside it (holding temporaries of the
        program's own naming where files without a name cannot be made) is taken apart by
        the next report."""
        for faults, leaves in (({}, False), ({"NO_TMPFILE": "1"}, True)):
            with self.subTest(faults=faults):
                folder = self.copy_of_study()
                others = self.others_in(folder)
                before = self.older_report(folder)
                done = run_report(folder, env=e2e.fault_env(self, SIGNAL="#4:0:%d" % signal.SIGKILL, **faults))
                self.assertEqual(done.returncode, -signal.SIGKILL)
                self.assertEqual(e2e.snapshot(os.path.join(folder, "report"), with_mtime=True), before)
                [new] = self.beside(folder)
                left = os.listdir(os.path.join(folder, new))
                if leaves:
                    self.assertTrue(left, "the temporaries had names")
                    self.assertTrue(all(".wos-" in n for n in left), left)
                else:
                    self.assertEqual(left, [])
                self.assertEqual(run_report(folder).returncode, 0)
                self.assertEqual(self.beside(folder), [])
                self.assertEqual(self.report_files(folder), (self.expected, others))

    def test_a_signal_at_any_rename_leaves_one_whole_report(self):
        """SIGINT, SIGTERM or SIGHUP just before any rename the report makes: the signal
        waits until report/ holds the whole new report with the user's files, then ends
        the command with status 130; also where folders cannot be exchanged (the files are
        then renamed one by one, the signals held back). SIGKILL there: report/ is one
        whole report, the older or the new, and the next report puts everything right."""
        sigs = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
        cases = [(faults, n, sigs[n % 3]) for faults in ({}, {"NO_EXCHANGE": "1"})
                 for n in (1, 6, 12, 13, 14, 15, 16, 20, 26)]
        for faults, n, sig in cases:
            with self.subTest(faults=faults, rename=n, sig=sig):
                folder = self.copy_of_study()
                others = self.others_in(folder)
                self.older_report(folder)
                done = run_report(folder, env=e2e.fault_env(self, SIGNAL_AT_RENAME="%d:%d" % (n, sig), **faults))
                self.assertIn(done.returncode, (0, 130), done.stderr)
                self.assertEqual(self.report_files(folder), (self.expected, others))
                self.assertEqual(self.beside(folder), [])
        # The first report: no report/ before it.
        folder = self.copy_of_study(with_report=False)
        done = run_report(folder, env=e2e.fault_env(self, SIGNAL_AT_RENAME="13:%d" % signal.SIGINT))
        self.assertEqual(done.returncode, 130, done.stderr)
        self.assertEqual(self.report_files(folder), (self.expected, []))
        for n in (6, 13, 14, 15, 16):
            with self.subTest(rename=n, sig="SIGKILL"):
                folder = self.copy_of_study()
                others = self.others_in(folder)
                older = self.older_report(folder)
                done = run_report(folder, env=e2e.fault_env(self, SIGNAL_AT_RENAME="%d:%d" % (n, signal.SIGKILL)))
                self.assertEqual(done.returncode, -signal.SIGKILL)
                files, _ = self.report_files(folder)
                self.assertIn(files, ({name: older[name][0] for name in REPORT_FILES}, self.expected))
                self.assertEqual(run_report(folder).returncode, 0)
                self.assertEqual(self.report_files(folder), (self.expected, others))
                self.assertEqual(self.beside(folder), [])

    def test_tables_the_user_may_not_write(self):
        """Tables of mode 444 owned by someone else: the report reads them (as the user
        nobody) and writes the same files; the tables stay as they were."""
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv (util-linux) is needed to run the program as nobody")
        if os.geteuid() != 0:
            self.skipTest("only the superuser can hand the folder to nobody")
        folder = self.copy_of_study(with_report=False)
        for name in os.listdir(folder):
            os.chmod(os.path.join(folder, name), 0o444)
        os.chown(folder, 65534, 65534)
        program = os.path.join(e2e.scratch(self), "wos-collab")
        shutil.copyfile(e2e.BINARY, program)
        os.chmod(program, 0o755)
        os.chmod(os.path.dirname(program), 0o755)
        tables = e2e.snapshot(folder, with_mtime=True)
        done = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", program,
                               "report"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(e2e.snapshot(os.path.join(folder, "report")), self.expected)
        self.assertEqual(e2e.snapshot(folder, skip="report", with_mtime=True), tables)


if __name__ == "__main__":
    if not e2e.BINARY:
        sys.exit("WOS_BINARY is not set")
    unittest.main()
