"""Full runs meeting faults of the machine: a folder the program may not write in, a disk
that fills up at every stage of the run, a cancel in the middle of the import, and a table
held open by another process. Whatever happens, a failure is never reported as success,
and every table left on disk has a header whose record count matches its size and is
readable by dbfread."""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wos_e2e as e2e  # noqa: E402

e2e.use_system_python()

TEXT_OUTPUTS = ("data2.txt", "temp.txt", "abstract.txt", "wc10.vec", "batch.txt", "words.txt",
                "coocc.dat", "cosine.dat", "labels.sps", "matrix.txt")


def stopped(pid):
    """The process is stopped (by a signal): its state in /proc is T."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"
    except OSError:
        return False


def failure_lines(stderr):
    return [line for line in stderr.decode("latin-1").split("\r\n") if line.startswith("Error ")]


class Faults(unittest.TestCase):
    def assert_tables_sound(self, folder, allow=()):
        e2e.assert_tables_sound(self, folder, allow)

    # ---- a folder the program may not write in -----------------------------------------

    def test_read_only_folder(self):
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv (util-linux) is needed to run the program as nobody")
        folder = e2e.scratch(self, "wos-e2e-ro-")
        os.chmod(folder, 0o755)
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        program = os.path.join(folder, "wos-collab")
        shutil.copyfile(e2e.BINARY, program)
        os.chmod(program, 0o755)
        before = sorted(os.listdir(folder))
        as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", program]
        # N, the pause, then r: Retry fails the same way; the end of input answers Quit.
        done = subprocess.run(as_nobody, cwd=folder, input=b"N\nr", stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(done.returncode, 1, done.stderr)
        report = done.stderr.decode("latin-1")
        errors = failure_lines(done.stderr)
        self.assertEqual(len(errors), 1, report)
        self.assertIn("  Create error: ", errors[0])
        self.assertTrue(errors[0].endswith(" (DOS Error 5)"), errors[0])
        self.assertIn("Called from ", report)
        dialogs = [s for s in e2e.screens(done.stdout)
                   if any("Create error" in r for r in s)]
        self.assertEqual(len(dialogs), 2, "the dialog, and again after Retry")
        for screen in dialogs:
            self.assertTrue(any("Quit" in r and "Retry" in r and "Default" in r for r in screen))
        self.assertEqual(sorted(os.listdir(folder)), before, "nothing is written")

    # ---- a disk that fills up ------------------------------------------------------------

    def small_disk(self, size_kb):
        """A tmpfs of `size_kb` KiB; the test is skipped when mounting is not allowed."""
        mount = e2e.scratch(self, "wos-e2e-disk-")
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % size_kb, "tmpfs", mount],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (%s)" % done.stdout.decode().strip())
        self.addCleanup(subprocess.run, ["umount", "-l", mount])
        return mount

    def test_disk_full_at_every_stage(self):
        """The disk fills at a different file in each run, from data2.txt to the analysis
        exports: each run ends with the Write error (or a create error) and status 1, the
        failure names its file, the text outputs among them, and every closed file is whole;
        every table, the one being written included, has a header that agrees with it."""
        reference = e2e.scratch(self, "wos-e2e-ref-")
        shutil.copyfile(e2e.SAMPLE, os.path.join(reference, "data.txt"))
        self.assertEqual(e2e.run_program(reference, b"N\n").returncode, 0)
        total_kb = sum(os.path.getsize(os.path.join(reference, f))
                       for f in os.listdir(reference)) // 1024
        named = set()
        for size_kb in range(256, total_kb + 200, 48):
            mount = self.small_disk(size_kb)
            shutil.copyfile(e2e.SAMPLE, os.path.join(mount, "data.txt"))
            done = e2e.run_program(mount, b"N\n", timeout=120)
            with self.subTest(size_kb=size_kb):
                errors = failure_lines(done.stderr)
                if done.returncode == 0:
                    self.assertEqual(errors, [])
                    for name in e2e.IMPORT_FILES + e2e.ANALYSIS_FILES:
                        self.assertEqual(e2e.masked(os.path.join(mount, name)),
                                         e2e.masked(os.path.join(reference, name)), name)
                    continue
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertTrue(errors, done.stderr)
                error = errors[0]
                self.assertTrue(" Write error: " in error or " Create error: " in error, error)
                failed = error.split(": ", 1)[1].split(" (DOS Error")[0]
                named.add(failed)
                # Files finished before the failing one are whole, and so is every table,
                # the one the disk filled under included.
                if failed != "data2.txt":
                    self.assertEqual(e2e.read(mount, "data2.txt"), e2e.read(reference, "data2.txt"))
                self.assert_tables_sound(mount)
            subprocess.run(["umount", "-l", mount])
        print("failing files met:", sorted(named), file=sys.stderr)
        self.assertGreater(len(named), 3, sorted(named))
        self.assertTrue(named & set(TEXT_OUTPUTS), sorted(named))

    def test_disk_full_on_data2_offers_default(self):
        """A short write of data2.txt is reported with Quit and Default; Default goes on."""
        mount = self.small_disk(320)
        shutil.copyfile(e2e.SAMPLE, os.path.join(mount, "data.txt"))
        done = e2e.run_program(mount, b"N\n\n", timeout=120)
        screens = e2e.screens(done.stdout)
        dialog = next(s for s in screens if any("Write error: data2.txt" in r for r in s))
        self.assertTrue(any("Quit" in r and "Default" in r and "Retry" not in r for r in dialog))
        self.assertEqual(done.returncode, 1)
        self.assertIn("Write error: data2.txt (DOS Error", done.stderr.decode("latin-1"))

    def test_line_output_to_a_full_device(self):
        """The alternate files wc10.vec and batch.txt on a full device (the fault library
        puts /dev/full under the file the program creates): every line output to them
        fails, the Write error names the file with its OS code and offers Quit and Default;
        Quit ends with status 1, Default goes on to the result screen."""
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full on this machine")
        reference = e2e.scratch(self, "wos-e2e-ref-")
        shutil.copyfile(e2e.SAMPLE, os.path.join(reference, "data.txt"))
        self.assertEqual(e2e.run_program(reference, b"N\n").returncode, 0)
        for name in ("wc10.vec", "batch.txt"):
            for answer in (b"", b"d" * 400):
                with self.subTest(file=name, default=bool(answer)):
                    folder = e2e.scratch(self)
                    shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
                    done = e2e.run_program(folder, b"N\n" + answer, env=e2e.fault_env(self, FULL=name))
                    dialogs = [s for s in e2e.screens(done.stdout)
                               if any("Write error: " + name in r for r in s)]
                    self.assertTrue(dialogs, done.stdout.decode("latin-1")[-3000:])
                    choices = [r for r in dialogs[0] if "Quit" in r][0]
                    self.assertIn("Default", choices)
                    self.assertNotIn("Retry", choices)
                    if not answer:
                        self.assertEqual(done.returncode, 1)
                        self.assertIn("Write error: %s (DOS Error " % name,
                                      done.stderr.decode("latin-1"))
                    else:
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertEqual(e2e.screens(done.stdout)[-1],
                                         e2e.screens(e2e.run_program(reference, b"Y\n").stdout)[-1])
                    self.assert_tables_sound(folder)

    # ---- a disk that fails under the bytes on their way to it --------------------------

    def test_write_back_failure_is_raised_as_a_write_error(self):
        """The write-back of a large file, started once it is closed, fails with an I/O error
        (the fault library makes it so): the run ends with the Write error of that file, as
        the full disk under the same file gives it (the same message but for the OS code,
        the same choices), with status 1 and every table sound."""
        source = os.path.join(e2e.scratch(self, "wos-e2e-src-"), "data.txt")
        if not e2e.generate(source, "--records", "3000", "--seed", "5"):
            self.skipTest("the generator is needed for a download of some megabytes")
        code = re.compile(r"\(DOS Error \d+\)")

        def run(**fault):
            folder = e2e.scratch(self, "wos-e2e-wb-")
            shutil.copyfile(source, os.path.join(folder, "data.txt"))
            done = e2e.run_program(folder, b"N\n", env=e2e.fault_env(self, **fault), timeout=120)
            errors = failure_lines(done.stderr)
            dialogs = [s for s in e2e.screens(done.stdout) if any(" error: " in r for r in s)]
            # The row of choices inside the dialog's frame: what the screen shows beside the
            # frame depends on the moment the dialog appears.
            choices = [r[r.index("|"):r.rindex("|") + 1] for r in dialogs[0] if "Quit" in r and "|" in r] \
                if dialogs else []
            return done, folder, [code.sub("(DOS Error)", e) for e in errors], choices

        # The files the run writes most of its bytes to.
        for name in ("data2.txt", "data.dbf", "core.dbt", "cr.dbf"):
            with self.subTest(file=name):
                done, folder, errors, choices = run(WRITEBACK=name)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(len(errors), 1, done.stderr)
                self.assertIn(" Write error: %s (DOS Error)" % name, errors[0])
                self.assert_tables_sound(folder)
                full, _, full_errors, full_choices = run(SPACE=name + ":9000000")
                self.assertEqual(full.returncode, 1, full.stderr)
                self.assertEqual(errors, full_errors[:1])
                self.assertEqual(choices, full_choices)

    # ---- cancel in the middle of the import --------------------------------------------

    def test_cancel_during_the_import(self):
        """SIGINT from another process at four moments of the import: status 130,
        "Cancelled at:", and every table on disk sound. The program stops itself (SIGSTOP
        from the fault library) at the write that makes the file that long, so the signal
        arrives at that moment however busy the machine: watching the file's size from here
        could let the program run on past the moment, or to its end, before the signal."""
        source = os.path.join(e2e.scratch(self, "wos-e2e-src-"), "data.txt")
        if not e2e.generate(source, "--records", "3000", "--seed", "5"):
            with open(e2e.SAMPLE, "rb") as f:
                sample = f.read()
            with open(source, "wb") as f:
                f.write(sample * 60)
        moments = [("data.dbf", 4_000_000), ("core.dbt", 1_000_000), ("csau.dbf", 20_000),
                   ("cr.dbf", 2_000_000)]
        for name, size in moments:
            with self.subTest(cancel_after=name):
                folder = e2e.scratch(self, "wos-e2e-int-")
                shutil.copyfile(source, os.path.join(folder, "data.txt"))
                with open(os.path.join(folder, "answers"), "wb") as f:
                    f.write(b"N\n")
                env = e2e.fault_env(self, SIGNAL="%s:%d:%d" % (name, size, signal.SIGSTOP))
                with open(os.path.join(folder, "answers"), "rb") as answers:
                    proc = subprocess.Popen([e2e.BINARY], cwd=folder, stdin=answers, env=env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    try:
                        end = time.monotonic() + 120
                        while proc.poll() is None and not stopped(proc.pid) and time.monotonic() < end:
                            time.sleep(0.002)
                        self.assertIsNone(proc.poll(), "the import ended before %s grew" % name)
                        self.assertTrue(stopped(proc.pid), "the program did not stop at %s" % name)
                        proc.send_signal(signal.SIGINT)
                    finally:
                        proc.send_signal(signal.SIGCONT)
                        _, err = proc.communicate(timeout=120)
                self.assertEqual(proc.returncode, 130, err)
                self.assertIn(b"Cancelled at: ", err)
                self.assert_tables_sound(folder)

    # ---- a table held open by another process ------------------------------------------

    def test_table_in_use_by_another_process(self):
        """The open fails quietly (no dialog for the open), and the next table operation
        meets "Workarea not in use", whose only choice is Quit."""
        folder = e2e.scratch(self)
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        self.assertEqual(e2e.run_program(folder, b"N\n").returncode, 0)
        with open(os.path.join(folder, "cs.dbf"), "rb+") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            done = e2e.run_program(folder, b"Y\n")
        self.assertEqual(done.returncode, 1)
        errors = failure_lines(done.stderr)
        self.assertEqual(len(errors), 1, done.stderr)
        self.assertTrue(errors[0].startswith("Error DBCMD/2001  Workarea not in use"), errors[0])
        screens = e2e.screens(done.stdout)
        self.assertFalse(any("Open error" in r for s in screens for r in s))
        self.assertTrue(any("Quit" in r and "Retry" not in r for r in screens[-1]))
        self.assert_tables_sound(folder)


if __name__ == "__main__":
    if not e2e.BINARY:
        sys.exit("WOS_BINARY is not set")
    unittest.main()
