"""Downloads as older exports write them, imported whole (answer N):

- the glued first line of the "ISI Export Format" ("FN ISI Export Format VR 1.0 PT J"):
  the run gives every file, byte for byte, of the same download with its header on lines
  of its own, so the first record is imported like every other;
- addresses without author brackets that normalisation broke into three or more pieces:
  every piece belongs to the address, and the country is the address's own, also when
  the address is longer than the 254 bytes `cs` keeps of it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

FIXTURES = os.path.join(e2e.SOURCE, "tests", "fixtures", "import")
BOM = b"\xef\xbb\xbf"


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def full_run(test, download):
    """The folder of a full run (answer N) on `download`, and its transcript."""
    folder = e2e.scratch(test, "wos-older-")
    with open(os.path.join(folder, "data.txt"), "wb") as f:
        f.write(download)
    done = e2e.run_program(folder, b"N\n")
    test.assertEqual(done.returncode, 0, done.stderr)
    return folder, done.stdout


def files_of(folder):
    return {name: e2e.masked(os.path.join(folder, name)) for name in sorted(os.listdir(folder))
            if name != "data.txt"}


def text(image):
    return e2e.text(image).decode("latin-1")


class GluedFirstLine(unittest.TestCase):
    def test_the_run_is_that_of_the_header_on_its_own_lines(self):
        glued = fixture("glued_header.txt")
        first, rest = glued.split(b"\n", 1)
        self.assertEqual(first, b"FN ISI Export Format VR 1.0 PT J")
        records = rest.count(b"\nPT ") + 1
        # (what, glued download, the same download with its header on lines of its own)
        cases = [
            ("LF", glued, b"FN ISI Export Format\nVR 1.0\nPT J\n" + rest),
            ("CR LF", glued.replace(b"\n", b"\r\n"), b"FN ISI Export Format\r\nVR 1.0\r\nPT J\r\n"
             + rest.replace(b"\n", b"\r\n")),
            ("CR LF and byte-order mark", BOM + glued.replace(b"\n", b"\r\n"),
             BOM + b"FN ISI Export Format\r\nVR 1.0\r\nPT J\r\n" + rest.replace(b"\n", b"\r\n")),
            ("LF and byte-order mark", BOM + glued, BOM + b"FN ISI Export Format\nVR 1.0\nPT J\n" + rest),
            ("without VR", b"FN ISI Export Format PT J\n" + rest, b"FN ISI Export Format\nPT J\n" + rest),
            ("tabs", b"FN ISI Export Format\tVR 1.0\tPT J\n" + rest, b"FN ISI Export Format\nVR 1.0\nPT J\n" + rest),
            ("a tab before PT", b"FN ISI Export Format VR 1.0\tPT J\n" + rest,
             b"FN ISI Export Format\nVR 1.0\nPT J\n" + rest),
            ("a leading blank", b" FN ISI Export Format VR 1.0 PT J\n" + rest,
             b" FN ISI Export Format\nVR 1.0\nPT J\n" + rest),
            ("no-break spaces (UTF-8), CR LF",
             b"FN ISI Export Format\xc2\xa0VR 1.0\xc2\xa0PT J\r\n" + rest.replace(b"\n", b"\r\n"),
             b"FN ISI Export Format\r\nVR 1.0\r\nPT J\r\n" + rest.replace(b"\n", b"\r\n")),
            ("no-break spaces (Latin-1)", b"FN ISI Export Format\xa0VR 1.0\xa0PT J\n" + rest,
             b"FN ISI Export Format\nVR 1.0\nPT J\n" + rest),
        ]
        for what, glued_download, lines_download in cases:
            with self.subTest(what):
                glued_folder, glued_screens = full_run(self, glued_download)
                lines_folder, lines_screens = full_run(self, lines_download)
                self.assertEqual(glued_screens, lines_screens)
                got, expected = files_of(glued_folder), files_of(lines_folder)
                self.assertEqual(sorted(got), sorted(expected))
                for name in expected:
                    self.assertEqual(got[name], expected[name], name)
                core = e2e.Table(os.path.join(glued_folder, "core.dbf")).rows()
                self.assertEqual(len(core), records)
                self.assertEqual(text(core[0]["UT"]), rest.split(b"\nUT ")[1].split(b"\n")[0].decode())

    def test_a_download_of_one_glued_record_is_imported(self):
        glued = fixture("glued_header.txt")
        one = glued[:glued.index(b"\nER\n") + 4] + b"\nEF\n"
        ut = one.split(b"\nUT ")[1].split(b"\n")[0].decode()
        for download in (one, BOM + one.replace(b"\n", b"\r\n")):
            folder, _ = full_run(self, download)
            self.assertEqual([text(r["UT"]) for r in e2e.Table(os.path.join(folder, "core.dbf")).rows()], [ut])

    def test_lines_ending_in_cr_alone_are_refused_glued_or_not(self):
        # Such a file is one line to the import; with a glued first line it used to pass
        # the check, erase the earlier tables and stop with an open error.
        rest = fixture("glued_header.txt").split(b"\n", 1)[1].replace(b"\n", b"\r")
        runs = []
        for first in (b"FN ISI Export Format VR 1.0 PT J\r", b"FN ISI Export Format\rVR 1.0\rPT J\r"):
            with self.subTest(first=first):
                folder, _ = full_run(self, fixture("long_addresses.txt"))
                with open(os.path.join(folder, "data.txt"), "wb") as f:
                    f.write(first + rest)
                before = e2e.snapshot(folder)
                done = e2e.run_program(folder, b"N\n")
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(e2e.snapshot(folder), before)
                self.assertIn(b"holds no records", done.stdout)
                runs.append(done.stdout)
        self.assertEqual(runs[0], runs[1])


class LongAddresses(unittest.TestCase):
    def test_every_piece_belongs_to_the_address_and_its_country_stays(self):
        folder, _ = full_run(self, fixture("long_addresses.txt"))
        got = [(text(r["NR"]), e2e.num(r["CSNR"]), text(r["COUNTRY"]), len(text(r["CS"])))
               for r in e2e.Table(os.path.join(folder, "cs.dbf")).rows()]
        self.assertEqual(got, [
            ("n1", 1, "Argentina", 254),  # 297 bytes in three pieces, no brackets
            ("n1", 2, "Chile", 41),       # its RP, the same as this one, is dropped
            ("n2", 1, "Mexico", 139),     # two pieces, as always
            ("n2", 2, "Argentina", 55),
            ("n3", 1, "Brazil", 254),     # 320 bytes with brackets, 292 after them
            ("n4", 1, "Chile", 41),
            ("n4", 2, "Argentina", 254),  # the long address second
        ])
        words = [text(r["WORD"]) for r in e2e.Table(os.path.join(folder, "words.dbf")).rows()]
        self.assertEqual(words, ["Argentina", "Brazil", "Chile", "Mexico"])
        links = [(text(r["NR"]), e2e.num(r["CSNR"])) for r in e2e.Table(os.path.join(folder, "csau.dbf")).rows()]
        self.assertEqual(links, [("n3", 1), ("n3", 1)])

    def test_an_address_of_two_pieces_longer_than_cs_keeps(self):
        # Lines of 255 to 298 bytes are broken once; CS keeps 254 bytes of the address,
        # and its country used to come from them ("Argen"), or none when they end after a
        # comma (the address was then removed as blank).
        comma_cut = b"C1 Univ Nacl Cuyo, Inst Biol Agr " + b"x" * 222 + b", "
        assert len(comma_cut) == 3 + 254
        cases = [  # (what, C1 line, where it ends)
            ("without brackets, cut inside the country", plain_address(259), 368),
            ("without brackets, cut after a comma", comma_cut + b"Mendoza, Argentina.", 390),
            ("with brackets", b"C1 [Perez, Juan] " + plain_address(275)[3:], 390),
        ]
        for what, line, ends_at in cases:
            with self.subTest(what):
                download = padded_record(b"\n", line, ends_at)
                self.assertEqual(download.count(b"\n", 100, 300), 1)  # two pieces: blocks 2-4
                folder, _ = full_run(self, download)
                address = line[3:].split(b"] ")[-1].decode()
                got = [(e2e.num(r["CSNR"]), text(r["COUNTRY"]), text(r["CS"]))
                       for r in e2e.Table(os.path.join(folder, "cs.dbf")).rows()]
                self.assertEqual(got, [(1, "Argentina", address[:254].rstrip()),
                                       (2, "Chile", "Univ Chile, Santiago, Chile")])
                words = [text(r["WORD"]) for r in e2e.Table(os.path.join(folder, "words.dbf")).rows()]
                self.assertEqual(words, ["Argentina", "Chile"])

    def test_a_reprint_address_longer_than_cs_keeps(self):
        reprint = b"Univ Nacl Cordoba, Fac Ciencias Exactas, " + b"y" * 230 + b", Cordoba, Argentina"
        download = (b"FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nAU Perez, J\n"
                    b"C1 Univ Chile, Santiago, Chile.\nRP Perez, J (corresponding author), " + reprint
                    + b".\nUT WOS:1\nER\n\nEF\n")
        folder, _ = full_run(self, download)
        got = [(e2e.num(r["CSNR"]), text(r["COUNTRY"]), text(r["CS"]))
               for r in e2e.Table(os.path.join(folder, "cs.dbf")).rows()]
        self.assertEqual(got, [(1, "Chile", "Univ Chile, Santiago, Chile"),
                               (999, "Argentina", reprint[:254].decode())])

    def test_an_address_of_100000_bytes(self):
        body = b"".join(b"Lab %d, " % i for i in range(12000))[:100000]
        records = b""
        for k, address in enumerate([body + b"Montevideo, Uruguay.", b"[Perez, Juan] " + body + b"Lima, Peru."]):
            records += (b"PT J\nAU Perez, J\nAF Perez, Juan\nTI Address %d\nC1 " % k + address
                        + b"\n   Univ Chile, Santiago, Chile.\nUT WOS:%d\nER\n\n" % k)
        folder, _ = full_run(self, b"FN Clarivate Analytics Web of Science\nVR 1.0\n" + records + b"EF\n")
        got = [(text(r["NR"]), e2e.num(r["CSNR"]), text(r["COUNTRY"]))
               for r in e2e.Table(os.path.join(folder, "cs.dbf")).rows()]
        self.assertEqual(got, [("n1", 1, "Uruguay"), ("n1", 2, "Chile"), ("n2", 1, "Peru"), ("n2", 2, "Chile")])


def padded_record(nl, address, ends_at, chile=b"   Univ Chile, Santiago, Chile."):
    """A download of one record whose SO line pads it so that the C1 line `address` ends
    (its last byte before the line end) at byte `ends_at` of the file, followed by an
    address in Chile."""
    head = nl.join([b"FN Clarivate Analytics Web of Science", b"VR 1.0", b"PT J", b"AU Perez, J", b""])
    so = b"SO " + b"J" * (ends_at - len(head) - len(address) - len(nl) - 3)
    download = head + nl.join([so, address, chile, b"UT WOS:1", b"ER", b"", b"EF", b""])
    assert download.index(address) + len(address) == ends_at
    return download


def plain_address(length, tail=b", Lujan de Cuyo, Mendoza, Argentina."):
    """A C1 line of `length` bytes without author brackets."""
    start = b"C1 Univ Nacl Cuyo, Inst Biol Agr "
    return start + b"x" * (length - len(start) - len(tail)) + tail


class AddressEndingOnABlock(unittest.TestCase):
    def test_the_next_address_stays_an_address_of_its_own(self):
        # An address line without brackets whose line end falls just after a 100-byte
        # block of the normalisation: its last piece is blank, and the line after it used
        # to be glued on, taking the first address's country with it.
        cases = [  # (what, line end, address length, its last byte)
            ("LF", b"\n", 104, 200),
            ("CR LF, CR after the block", b"\r\n", 104, 200),
            ("CR LF, CR last in the block", b"\r\n", 104, 199),
            ("LF, four pieces", b"\n", 300, 400),
            ("CR LF, four pieces", b"\r\n", 300, 400),
        ]
        for what, nl, length, ends_at in cases:
            with self.subTest(what):
                address = plain_address(length)
                folder, _ = full_run(self, padded_record(nl, address, ends_at))
                got = [(e2e.num(r["CSNR"]), text(r["COUNTRY"]), text(r["CS"]))
                       for r in e2e.Table(os.path.join(folder, "cs.dbf")).rows()]
                self.assertEqual(got, [(1, "Argentina", address[3:-1].decode()[:254]),
                                       (2, "Chile", "Univ Chile, Santiago, Chile")])
                words = [text(r["WORD"]) for r in e2e.Table(os.path.join(folder, "words.dbf")).rows()]
                self.assertEqual(words, ["Argentina", "Chile"])


if __name__ == "__main__":
    unittest.main()
