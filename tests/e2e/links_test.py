"""A study folder received from someone else may hold symbolic links under the names a run
writes, pointing outside the folder. A run never writes through them: every output is made
as a new plain file in the folder, a link that appears between the erase of a name and its
creation is refused with the create failure, a table opened for update refuses a link, and a
folder under an output name is a create failure with its usual answers. data.txt may be a
link to a download elsewhere."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wos_e2e as e2e  # noqa: E402

OUTPUTS = e2e.IMPORT_FILES + e2e.ANALYSIS_FILES


def error_lines(stderr):
    return [line for line in stderr.decode("latin-1").split("\r\n") if line.startswith("Error ")]


class Links(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keep = []
        cls.reference = cls.full_run("wos-e2e-ref-", b"N\n")
        cls.reference_skip = cls.full_run("wos-e2e-refskip-", b"Y\n", after=cls.reference)

    @classmethod
    def tearDownClass(cls):
        for folder in cls.keep:
            shutil.rmtree(folder, True)

    @classmethod
    def full_run(cls, prefix, answers, after=None):
        folder = tempfile.mkdtemp(prefix=prefix)
        cls.keep.append(folder)
        if after:
            shutil.copytree(after, folder, dirs_exist_ok=True)
        else:
            shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        done = e2e.run_program(folder, answers)
        assert done.returncode == 0, done.stderr
        return folder

    def assert_outputs_as_reference(self, folder, names, reference=None):
        reference = reference or self.reference
        for name in names:
            path = os.path.join(folder, name)
            self.assertFalse(os.path.islink(path), name + " is still a link")
            self.assertTrue(os.path.isfile(path), name)
            self.assertEqual(e2e.masked(path), e2e.masked(os.path.join(reference, name)), name)

    def plant_links(self, folder, outside, names):
        """A link under every name: every other one to a file outside, the rest to names
        outside that do not exist. Returns what the outside folder holds."""
        for i, name in enumerate(names):
            target = os.path.join(outside, name)
            if i % 2 == 0:
                with open(target, "wb") as f:
                    f.write(b"outside: " + name.encode())
            os.symlink(target, os.path.join(folder, name))
        return e2e.snapshot(outside)

    # ---- links under every output name ---------------------------------------------------

    def test_every_output_replaces_its_link(self):
        """The 38 outputs of a full run are exactly the names linked; after the run each is
        a plain file equal to the run without links, and nothing outside changed or
        appeared. A run that skips the import, with links under the analysis outputs, does
        the same."""
        self.assertEqual(sorted(os.listdir(self.reference)), sorted(OUTPUTS + ["data.txt"]),
                         "a full run writes files this test does not link")
        folder = e2e.scratch(self)
        outside = e2e.scratch(self, "wos-e2e-outside-")
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        before = self.plant_links(folder, outside, OUTPUTS)
        done = e2e.run_program(folder, b"N\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(e2e.snapshot(outside), before)
        self.assert_outputs_as_reference(folder, OUTPUTS)
        self.assertEqual(sorted(os.listdir(folder)), sorted(OUTPUTS + ["data.txt"]))

        for name in e2e.ANALYSIS_FILES:
            os.remove(os.path.join(folder, name))
        outside = e2e.scratch(self, "wos-e2e-outside-")
        before = self.plant_links(folder, outside, e2e.ANALYSIS_FILES)
        done = e2e.run_program(folder, b"Y\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(e2e.snapshot(outside), before)
        self.assert_outputs_as_reference(folder, e2e.ANALYSIS_FILES, self.reference_skip)

    def test_data_txt_may_be_a_link(self):
        """The download linked from elsewhere is read as before."""
        folder = e2e.scratch(self)
        download = os.path.join(e2e.scratch(self, "wos-e2e-download-"), "savedrecs.txt")
        shutil.copyfile(e2e.SAMPLE, download)
        os.symlink(download, os.path.join(folder, "data.txt"))
        done = e2e.run_program(folder, b"N\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_outputs_as_reference(folder, OUTPUTS)
        self.assertTrue(os.path.islink(os.path.join(folder, "data.txt")))
        with open(download, "rb") as f, open(e2e.SAMPLE, "rb") as sample:
            self.assertEqual(f.read(), sample.read())

    # ---- a link swapped in between the erase and the create --------------------------------

    # One output of each kind of file, and the failure its creation raises.
    SWAPPED = [
        ("data2.txt", "Error BASE/1004  Create error: data2.txt", True),
        ("wc.dbf", "Error DBFNTX/1004  Create error: wc.dbf", True),
        ("core.dbt", "Error DBFNTX/1005  Create error: core.dbt", True),
        ("au.ntx", "Error DBFNTX/1004  Create error: au.ntx", True),
        ("words.txt", "Error DBFNTX/1004  Create error: words.txt", True),
        ("batch.txt", "Error TERM/2013  Create error: batch.txt", True),
        ("coocc.dat", "Error TERM/2014  Create error: coocc.dat", True),
        # abstract.txt is made by FCREATE, which raises nothing: its first write reports it.
        ("abstract.txt", "Error BASE/1011  Write error: abstract.txt", False),
    ]

    def test_link_swapped_in_before_the_create_is_refused(self):
        """The fault library puts a link under the name just before the program creates it:
        the creation fails with the file's failure and "file exists" (DOS Error 80), the file
        outside stays as it was; Quit ends with status 1, Retry makes the file and the run
        ends as the run without links."""
        for name, message, retry in self.SWAPPED:
            for answer in ([b"", b"r"] if retry else [b""]):
                with self.subTest(file=name, answer=answer):
                    folder = e2e.scratch(self)
                    outside = e2e.scratch(self, "wos-e2e-outside-")
                    target = os.path.join(outside, "target")
                    with open(target, "wb") as f:
                        f.write(b"outside")
                    shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
                    env = e2e.fault_env(self, LINK=name + ":" + target)
                    done = e2e.run_program(folder, b"N\n" + answer, env=env)
                    self.assertEqual(e2e.snapshot(outside), {"target": b"outside"})
                    dialogs = [s for s in e2e.screens(done.stdout)
                               if any(message[len("Error "):] in r for r in s)]
                    self.assertTrue(dialogs, done.stdout.decode("latin-1")[-2000:])
                    self.assertTrue(any(("Retry" in r) == retry for r in dialogs[0] if "Quit" in r))
                    if answer:
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assert_outputs_as_reference(folder, OUTPUTS)
                    else:
                        self.assertEqual(done.returncode, 1)
                        self.assertEqual(error_lines(done.stderr)[:1], [message + " (DOS Error 80)"])

    # ---- names that cannot be replaced ------------------------------------------------------

    def test_folder_under_an_output_name(self):
        """batch.txt a folder: the create failure with "access denied", Retry meets it
        again, Default goes on without the file and the run ends as usual. au.ntx a folder:
        Quit ends the run with status 1. The folders are left as they were."""
        folder = e2e.scratch(self)
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        os.mkdir(os.path.join(folder, "batch.txt"))
        with open(os.path.join(folder, "batch.txt", "notes"), "wb") as f:
            f.write(b"kept")
        done = e2e.run_program(folder, b"N\nrd")
        self.assertEqual(done.returncode, 0, done.stderr)
        dialogs = [s for s in e2e.screens(done.stdout)
                   if any("TERM/2013  Create error: batch.txt" in r for r in s)]
        self.assertEqual(len(dialogs), 2, "the dialog, and again after Retry")
        self.assertTrue(any("(DOS Error 5)" in r for r in dialogs[0]))
        self.assertTrue(any("Quit" in r and "Retry" in r and "Default" in r for r in dialogs[0]))
        self.assertEqual(e2e.read(folder, "batch.txt/notes"), b"kept")
        self.assert_outputs_as_reference(folder, [n for n in OUTPUTS if n != "batch.txt"])

        folder = e2e.scratch(self)
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        os.mkdir(os.path.join(folder, "au.ntx"))
        done = e2e.run_program(folder, b"N\n")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(error_lines(done.stderr)[:1],
                         ["Error DBFNTX/1004  Create error: au.ntx (DOS Error 5)"])
        self.assertTrue(os.path.isdir(os.path.join(folder, "au.ntx")))

    def test_table_of_an_earlier_run_as_a_link(self):
        """Skipping the import opens cs.dbf for update: a link there is refused with the
        open failure and "access denied", and the file it points to is not touched."""
        folder = e2e.scratch(self)
        outside = e2e.scratch(self, "wos-e2e-outside-")
        shutil.copytree(self.reference, folder, dirs_exist_ok=True)
        shutil.move(os.path.join(folder, "cs.dbf"), os.path.join(outside, "cs.dbf"))
        os.symlink(os.path.join(outside, "cs.dbf"), os.path.join(folder, "cs.dbf"))
        before = e2e.snapshot(outside)
        done = e2e.run_program(folder, b"Y\n")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(error_lines(done.stderr)[:1],
                         ["Error DBFNTX/1001  Open error: cs.dbf (DOS Error 5)"])
        self.assertEqual(e2e.snapshot(outside), before)

    # ---- the commands beside the run -------------------------------------------------------

    REPORT_FILES = ["countries.csv", "links.csv", "years.csv", "country_years.csv", "country_periods.csv",
                    "link_periods.csv", "network.graphml", "vosviewer-map.txt", "vosviewer-network.txt",
                    "vosviewer.json", "thesaurus-template.txt", "network.svg", "world.svg", "index.html"]

    def test_report_files_replace_their_links(self):
        """Links under every file name of report/: each becomes a plain file equal to the
        report of a folder without links; nothing outside changes."""
        plain = e2e.scratch(self)
        shutil.copytree(self.reference, plain, dirs_exist_ok=True)
        done = subprocess.run([e2e.BINARY, "report"], cwd=plain, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(plain, "report"))), sorted(self.REPORT_FILES))

        folder = e2e.scratch(self)
        outside = e2e.scratch(self, "wos-e2e-outside-")
        shutil.copytree(self.reference, folder, dirs_exist_ok=True)
        os.mkdir(os.path.join(folder, "report"))
        before = self.plant_links(os.path.join(folder, "report"), outside, self.REPORT_FILES)
        done = subprocess.run([e2e.BINARY, "report"], cwd=folder, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(e2e.snapshot(outside), before)
        for name in self.REPORT_FILES:
            path = os.path.join(folder, "report", name)
            self.assertFalse(os.path.islink(path), name)
            self.assertEqual(e2e.read(os.path.join(folder, "report"), name),
                             e2e.read(os.path.join(plain, "report"), name), name)

    def test_merge_output_replaces_its_link(self):
        """merge -o onto a link: the link becomes the merged file; the file it pointed to
        (here the download itself, kept elsewhere) is unchanged."""
        folder = e2e.scratch(self)
        outside = e2e.scratch(self, "wos-e2e-outside-")
        download = os.path.join(outside, "savedrecs.txt")
        shutil.copyfile(e2e.SAMPLE, download)
        shutil.copyfile(e2e.EDGE, os.path.join(folder, "edge.txt"))
        os.symlink(download, os.path.join(folder, "data.txt"))
        before = e2e.snapshot(outside)
        done = subprocess.run([e2e.BINARY, "merge", "data.txt", "edge.txt"], cwd=folder,
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(e2e.snapshot(outside), before)
        self.assertFalse(os.path.islink(os.path.join(folder, "data.txt")))
        self.assertGreater(os.path.getsize(os.path.join(folder, "data.txt")), os.path.getsize(download))


if __name__ == "__main__":
    if not e2e.BINARY:
        sys.exit("WOS_BINARY is not set")
    unittest.main()
