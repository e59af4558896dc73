"""The file `merge` writes: OUT keeps the mode of the file it replaces (a new OUT gets 0666
less the umask), and a merge killed outright (SIGKILL) leaves no file behind; on a file
system that cannot make files without a name it leaves a temporary of the program's own
naming, which the next run in the folder removes. Faults come from the test library loaded
with LD_PRELOAD (tests/support/preload)."""

import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

TWELVE = os.path.join(e2e.SOURCE, "tests", "fixtures", "report", "wosgen_12countries.txt")


def merge(folder, *args, env=None, umask=None):
    return subprocess.run([e2e.BINARY, "merge", *args], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120, env=env,
                          preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)


class OutFile(unittest.TestCase):
    def folder_with_downloads(self):
        folder = e2e.scratch(self, "wos-mergeout-")
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "a.txt"))
        shutil.copyfile(TWELVE, os.path.join(folder, "b.txt"))
        return folder

    def test_out_keeps_the_mode_of_the_file_it_replaces(self):
        for before, umask, after in ((0o600, 0o022, 0o600), (0o640, 0o077, 0o640), (0o444, 0o022, 0o444),
                                     (None, 0o022, 0o644), (None, 0o027, 0o640)):
            with self.subTest(before=before, umask=umask):
                folder = self.folder_with_downloads()
                out = os.path.join(folder, "data.txt")
                if before is not None:
                    shutil.copyfile(e2e.SAMPLE, out)
                    os.chmod(out, before)
                done = merge(folder, "a.txt", "b.txt", umask=umask)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(os.stat(out).st_mode & 0o7777, after)
                self.assertIn(b"PT J", e2e.read(folder, "data.txt"))

    def test_a_killed_merge_leaves_no_file(self):
        for faults, leaves in (({}, False), ({"NO_TMPFILE": "1"}, True)):
            with self.subTest(faults=faults):
                folder = self.folder_with_downloads()
                before = sorted(os.listdir(folder))
                done = merge(folder, "a.txt", "b.txt",
                             env=e2e.fault_env(self, SIGNAL="#1:0:%d" % signal.SIGKILL, **faults))
                self.assertEqual(done.returncode, -signal.SIGKILL)
                left = sorted(set(os.listdir(folder)) - set(before))
                if not leaves:
                    self.assertEqual(left, [])
                    continue
                self.assertEqual(len(left), 1, left)
                self.assertTrue(left[0].startswith(".data.txt.wos-"), left)
                # The next run in the folder removes it, before anything else.
                self.assertEqual(e2e.run_program(folder, b"N\n").returncode, 0)
                self.assertFalse(os.path.exists(os.path.join(folder, left[0])))


if __name__ == "__main__":
    if not e2e.BINARY:
        sys.exit("WOS_BINARY is not set")
    unittest.main()
