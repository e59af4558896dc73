"""One run at a time per folder. The full run, the analysis alone and `report` take a lock on
the folder itself (no file is made for it): a run or report started while another works
there says so in one line on standard error, ends with status 1 and touches nothing; the
first one ends as a run alone would, byte for byte. On a file system without locks (the
fault library refuses them) the program says so and goes on. The stale temporaries a killed
run left are removed under the lock."""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wos_e2e as e2e  # noqa: E402

BUSY_RUN = b"wos-collab: another wos-collab is working in this folder\n"
BUSY_REPORT = b"wos-collab report: another wos-collab is working in this folder\n"


def start(folder, *args, env=None):
    return subprocess.Popen([e2e.BINARY, *args], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)


def stopped(pid):
    """Whether the process is stopped (state T in /proc)."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(") ", 1)[1].startswith("T")


def screens_until(p, n):
    seen = b""
    while seen.count(e2e.SEPARATOR.encode()) < n:
        chunk = p.stdout.read1(4096)
        if not chunk:
            break
        seen += chunk
    return seen


class FolderLock(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clean, cls.clean_transcript = e2e.finished_study(e2e.SAMPLE, cls, "wos-lock-clean-")
        done = subprocess.run([e2e.BINARY, "report"], cwd=cls.clean, capture_output=True, timeout=120)
        assert done.returncode == 0, done.stderr

    def fresh(self):
        folder = e2e.scratch(self, "wos-lock-")
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        return folder

    def assert_refused(self, folder, args, answers, line):
        before = e2e.snapshot(folder, with_mtime=True)
        done = subprocess.run([e2e.BINARY, *args], cwd=folder, input=answers, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stderr, line)
        self.assertEqual(done.stdout, b"")
        self.assertEqual(e2e.snapshot(folder, with_mtime=True), before)

    def assert_like_the_clean_run(self, folder):
        for name in sorted(os.listdir(self.clean)):
            path = os.path.join(self.clean, name)
            if os.path.isfile(path):
                self.assertEqual(e2e.masked(os.path.join(folder, name)), e2e.masked(path), name)
        def files(f):
            return sorted(n for n in os.listdir(f) if os.path.isfile(os.path.join(f, n)))
        self.assertEqual(files(folder), files(self.clean))

    def test_a_report_and_a_second_run_during_a_run(self):
        """The first run waits at its opening's pause, holding the folder: a report, a full
        run and the analysis alone are refused; then the first run ends as a run alone."""
        folder = self.fresh()
        first = start(folder)
        first.stdin.write(b"N")
        first.stdin.flush()
        seen = screens_until(first, 2)
        self.assertIn(b"Any key >", seen)
        for args, answers, line in (([], b"N\n", BUSY_RUN), ([], b"Y", BUSY_RUN), (["report"], b"", BUSY_REPORT)):
            with self.subTest(args=args, answers=answers):
                self.assert_refused(folder, args, answers, line)
        out, err = first.communicate(b"\n", timeout=120)
        self.assertEqual(first.returncode, 0, err)
        self.assertEqual(seen + out, self.clean_transcript)
        done = subprocess.run([e2e.BINARY, "report"], cwd=folder, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_like_the_clean_run(folder)
        for name in os.listdir(os.path.join(self.clean, "report")):
            self.assertEqual(e2e.read(os.path.join(folder, "report"), name),
                             e2e.read(os.path.join(self.clean, "report"), name), name)

    def test_a_run_and_a_report_during_a_report(self):
        """The report is stopped (SIGSTOP from the fault library) at the first write of its
        first file, holding the folder: a full run and a second report are refused; let go,
        the report ends as a report alone."""
        folder = self.fresh()
        self.assertEqual(e2e.run_program(folder, b"N\n").returncode, 0)
        report = subprocess.Popen([e2e.BINARY, "report"], cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=e2e.fault_env(self, SIGNAL="#1:0:%d" % signal.SIGSTOP))
        try:
            deadline = time.monotonic() + 60
            while report.poll() is None and not stopped(report.pid) and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertIsNone(report.poll(), "the report did not stop")
            self.assert_refused(folder, [], b"N\n", BUSY_RUN)
            self.assert_refused(folder, ["report"], b"", BUSY_REPORT)
        finally:
            report.send_signal(signal.SIGCONT)
        out, err = report.communicate(timeout=120)
        self.assertEqual(report.returncode, 0, err)
        self.assert_like_the_clean_run(folder)

    def test_a_folder_held_by_another_program(self):
        """Any process holding the folder's lock keeps the run and the report out."""
        folder = self.fresh()
        held = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            self.assert_refused(folder, [], b"N\n", BUSY_RUN)
            self.assert_refused(folder, ["report"], b"", BUSY_REPORT)
            # -C names the folder to lock.
            before = e2e.snapshot(folder)
            done = subprocess.run([e2e.BINARY, "-C", folder], input=b"N\n", capture_output=True, timeout=60)
            self.assertEqual((done.returncode, done.stderr), (1, BUSY_RUN))
            self.assertEqual(e2e.snapshot(folder), before)
        finally:
            os.close(held)
        self.assertEqual(e2e.run_program(folder, b"N\n").returncode, 0)
        self.assert_like_the_clean_run(folder)

    def test_a_file_system_without_locks(self):
        """The folder cannot be locked: one line says so, and the run and the report go on
        and write what they always write."""
        folder = self.fresh()
        env = e2e.fault_env(self, NO_LOCK="1")
        done = e2e.run_program(folder, b"N\n", env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, self.clean_transcript)
        self.assertRegex(done.stderr.decode(), r"^wos-collab: this folder cannot be locked \([^)]*\); a run "
                         r"started beside this one is not kept out\n$")
        done = subprocess.run([e2e.BINARY, "report"], cwd=folder, capture_output=True, env=env, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stderr.startswith(b"wos-collab report: this folder cannot be locked"), done.stderr)
        self.assert_like_the_clean_run(folder)

    def test_stale_temporaries_are_removed_under_the_lock(self):
        """Temporaries of the program's own naming that nobody holds go; one held by a live
        process, and files that only look like them, stay."""
        folder = self.fresh()
        stale = [".data.txt.wos-k3J9xq", "core.dbt.wos-a1b2c3"]
        kept = [".data.txt.k3J9xq", "notes.wos-draft", "held.wos-abcdef"]
        for name in stale + kept:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"left")
        with open(os.path.join(folder, "held.wos-abcdef"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            self.assertEqual(e2e.run_program(folder, b"N\n").returncode, 0)
        for name in stale:
            self.assertFalse(os.path.exists(os.path.join(folder, name)), name)
        for name in kept:
            self.assertEqual(e2e.read(folder, name), b"left", name)


if __name__ == "__main__":
    if not e2e.BINARY:
        sys.exit("WOS_BINARY is not set")
    unittest.main()
