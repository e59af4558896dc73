"""How `report` writes report/ and reads the run: every file is written first and all are put
in place together, so a report that fails at its third file leaves the old report/ byte for
byte; a report killed outright (SIGKILL) leaves no file behind, or, on a file system that
cannot make files without a name, temporaries that the next report removes; and the tables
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
                       "thesaurus-template.txt", "network.svg", "world.svg", "index.html"])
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

    def test_a_killed_report_leaves_no_file(self):
        """SIGKILL at the first write of the fourth file: report/ holds the older files
        only. Where files without a name cannot be made, the temporaries left are of the
        program's own naming, and the next report removes them."""
        for faults, leaves in (({}, False), ({"NO_TMPFILE": "1"}, True)):
            with self.subTest(faults=faults):
                folder = self.copy_of_study()
                before = self.older_report(folder)
                done = run_report(folder, env=e2e.fault_env(self, SIGNAL="#4:0:%d" % signal.SIGKILL, **faults))
                self.assertEqual(done.returncode, -signal.SIGKILL)
                left = sorted(set(os.listdir(os.path.join(folder, "report"))) - set(REPORT_FILES))
                if leaves:
                    self.assertTrue(left, "the temporaries had names")
                    self.assertTrue(all(".wos-" in n for n in left), left)
                else:
                    self.assertEqual(left, [])
                for name in REPORT_FILES:
                    self.assertEqual(e2e.read(os.path.join(folder, "report"), name), before[name][0])
                self.assertEqual(run_report(folder).returncode, 0)
                self.assertEqual(sorted(os.listdir(os.path.join(folder, "report"))), REPORT_FILES)
                self.assertEqual(e2e.snapshot(os.path.join(folder, "report")), self.expected)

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
