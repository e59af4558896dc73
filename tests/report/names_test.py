"""The report on a study whose addresses write their countries in other languages, with
composed and decomposed accents, as regions and as older US addresses; whose reprint lines
are broken by the import's normalisation or name two corresponding authors; with
publications without any address, early-access records without a year and one damaged
record that brings dozens of fragments as "countries". The download is written here, record
by record, so that every expected figure below can be read off it."""

import csv
import io
import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

DECOMPOSED_PERU = "Peru\u0301"  # "Perú" with a combining accent


def record(n, c1=(), rp=None, year="2020", extra=()):
    lines = ["PT J", "AU Author%d, A" % n, "AF Author%d, Ann" % n, "TI Title %d" % n, "SO JOURNAL", "DT Article"]
    for k, address in enumerate(c1):
        lines.append(("C1 " if k == 0 else "   ") + address)
    if rp is not None:
        lines.append("RP " + rp)
    if year:
        lines.append("PY " + year)
    lines += list(extra)
    lines += ["UT WOS:%015d" % n, "ER", ""]
    return lines


# A reprint line of 260 bytes: the import's normalisation breaks it after its first 199
# bytes, so the country is in the second piece.
LONG_REPRINT = ("Garcia, J (corresponding author), Univ Nacl Autonoma Mexico, Inst Invest Biomed, Dept Biol Mol "
                "& Biotecnol, Lab Genet Mol Bacterias Patogenas, Circuito Escolar S-N, Ciudad Univ, Coyoacan 04510, "
                "Ciudad De Mexico, Mexico.")
FRAGMENTS = ["Smith J, 2001, J CHEM, V%d" % k for k in range(30)]  # a damaged record's C1

RECORDS = [
    record(1, ["[Author1, Ann] Univ Peruana Cayetano Heredia, Lima, Perú.", "Univ Nacl Mayor San Marcos, Lima, Peru."],
           "Author1, A (corresponding author), Univ Peruana Cayetano Heredia, Lima, Perú."),
    record(2, ["Inst Nacl Salud, Lima, " + DECOMPOSED_PERU + ".", "Harvard Univ, Boston, MA 02115 USA."]),
    record(3, ["UNAM, Toluca, Estado Mexico.", "Univ Sevilla, Sevilla, España."], year="2021"),
    record(4, ["Univ Calif Berkeley, Berkeley, Ca.", "Univ Florida, Gainesville, Fl32611."], year="1973"),
    record(5, ["Univ Nacl Autonoma Mexico, Ciudad De Mexico, Mexico.", "Univ Tokyo, Tokyo, Japan."], LONG_REPRINT),
    record(6, ["Peking Univ, Beijing, Peoples R China.", "Harvard Univ, Cambridge, MA 02138 USA."],
           "Wang, L (corresponding author), Peking Univ, Beijing, Peoples R China.; Smith, J (corresponding "
           "author), Harvard Univ, Cambridge, MA 02138 USA."),
    record(7, [], None, year="2019"),
    record(8, [], None, year="2019"),
    record(9, ["Univ Paris, Paris, France."], year="", extra=["EA JAN 2024"]),
    record(10, ["Univ Oslo, Oslo, Norway."], "Li, K (corresponding author), Univ Helsinki, Helsinki, Finland."),
    record(11, [], "Quispe, R (corresponding author), Univ Cusco, Cusco, Perú."),
    record(12, ["Inst Atlantis, Atlantis City, Atlantis.", "Univ Chile, Santiago, Chile."], year="2021"),
    record(13, ["Univ Lisboa, Lisbon, Portugal."] + FRAGMENTS, year="2021"),
    record(14, ["Univ Brasilia, Brasilia, Brasil.", "Univ Ghent, Ghent, Bélgica.", "Univ Panama, Panama, Panamá."]),
]


def download():
    lines = ["FN Clarivate Analytics Web of Science", "VR 1.0"]
    for r in RECORDS:
        lines += r
    lines.append("EF")
    return "\n".join(lines).encode("utf-8") + b"\n"


def rows(folder, name):
    with open(os.path.join(folder, "report", name), "rb") as f:
        table = list(csv.reader(io.StringIO(f.read().decode("utf-8"), newline="")))
    return [dict(zip(table[0], r)) for r in table[1:]]


class NamesStudy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = e2e.tempfile.mkdtemp(prefix="wos-report-names-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        with open(os.path.join(cls.folder, "data.txt"), "wb") as f:
            f.write(download())
        done = e2e.run_program(cls.folder, b"N\n")
        assert done.returncode == 0, done.stderr
        done = subprocess.run([e2e.BINARY, "report"], cwd=cls.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert done.returncode == 0, done.stderr
        cls.countries = {r["country"]: r for r in rows(cls.folder, "countries.csv")}

    def test_every_spelling_of_a_country_is_one_row(self):
        # (display name, spellings, papers, international, corresponding)
        cases = [
            # records 1, 2 (a decomposed accent: the vocabulary keeps its bytes), 11 (reprint only)
            ("Peru", {"Peru", "Perú", DECOMPOSED_PERU}, 3, 1, 2),
            ("Mexico", {"EstadoMexico", "Mexico"}, 2, 2, 1),  # 3 (the State of Mexico), 5
            ("United States", {"Usa", "Ca", "Fl32611"}, 3, 2, 0),  # 2, 6, 4 (state and ZIP code only)
            ("Spain", {"España"}, 1, 1, 0),
            ("Brazil", {"Brasil"}, 1, 1, 0),
            ("Belgium", {"Bélgica"}, 1, 1, 0),
            ("Panama", {"Panamá"}, 1, 1, 0),
            ("China", {"PeoplesRChina"}, 1, 1, 1),  # the first of two corresponding authors
            ("Japan", {"Japan"}, 1, 1, 0),
            ("Finland", {"Finland"}, 1, 1, 1),  # only through the reprint address
        ]
        for name, spellings, papers, international, corresponding in cases:
            with self.subTest(country=name):
                row = self.countries[name]
                self.assertEqual(set(row["spellings"].split("; ")), spellings)
                self.assertEqual(int(row["papers"]), papers)
                self.assertEqual(int(row["international"]), international)
                self.assertEqual(int(row["corresponding"]), corresponding)
                self.assertNotEqual(row["code"], "")
        # the composed and the decomposed "Perú" are one name of the vocabulary's row
        self.assertNotIn(DECOMPOSED_PERU, self.countries)

    def test_the_corresponding_country_of_a_broken_reprint_line(self):
        # The RP line of record 5 is broken in data2.txt: its country is in the second piece.
        with open(os.path.join(self.folder, "data2.txt"), "rb") as f:
            data2 = f.read().decode("utf-8")
        first_piece = next(line for line in data2.split("\r\n") if line.startswith("RP Garcia"))
        self.assertTrue(first_piece.endswith("|||"))
        self.assertNotIn("Mexico.", first_piece)
        self.assertEqual(int(self.countries["Mexico"]["corresponding"]), 1)
        self.assertEqual(int(self.countries["United States"]["corresponding"]), 0)


if __name__ == "__main__":
    unittest.main()
