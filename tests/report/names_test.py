"""The report on a study whose addresses write their countries in other languages, with
composed and decomposed accents, as regions and as older US addresses; whose reprint lines
are broken by the import's normalisation or name two corresponding authors; with
publications without any address, early-access records without a year and one damaged
record that brings dozens of fragments as "countries". The download is written here, record
by record, so that every expected figure below can be read off it."""

import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_test as rt  # noqa: E402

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
    # as Scopus writes them, beside the Web of Science's spellings
    record(15, ["Moscow State Univ, Moscow, Russian Federation.", "Novosibirsk State Univ, Novosibirsk, Russia.",
                "Hanoi Univ, Hanoi, Viet Nam.", "Seoul Natl Univ, Seoul, South Korea.",
                "Univ Felix Houphouet Boigny, Abidjan, Côte d'Ivoire."]),
    record(16, ["Ankara Univ, Ankara, Türkiye.", "Istanbul Univ, Istanbul, Turkey.", "Hue Univ, Hue, Vietnam.",
                "Univ Abobo, Abidjan, Cote Ivoire."]),
]


def download():
    lines = ["FN Clarivate Analytics Web of Science", "VR 1.0"]
    for r in RECORDS:
        lines += r
    lines.append("EF")
    return "\n".join(lines).encode("utf-8") + b"\n"


def rows(folder, name):
    header, body = rt.read_csv(folder, name)
    return [dict(zip(header, r)) for r in body]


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
            ("Russia", {"RussianFederation", "Russia"}, 1, 1, 0),
            ("Vietnam", {"VietNam", "Vietnam"}, 2, 2, 0),
            ("Türkiye", {"Türkiye", "Turkey"}, 1, 1, 0),
            ("South Korea", {"SouthKorea"}, 1, 1, 0),
            ("Côte d'Ivoire", {"CôteD'ivoire", "CoteIvoire"}, 2, 2, 0),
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

    def test_every_figure_recomputed_by_the_independent_reader(self):
        # report_test's reader of the tables and of the country sources (iso-codes' JSON
        # files and catalogues, the reviewed tables) gives the same files.
        rt.ReportChecks.check_csv_files(self, self.folder, rt.Expected(self.folder))

    def test_the_corresponding_country_of_a_broken_reprint_line(self):
        # The RP line of record 5 is broken in data2.txt: its country is in the second piece.
        with open(os.path.join(self.folder, "data2.txt"), "rb") as f:
            data2 = f.read().decode("utf-8")
        first_piece = next(line for line in data2.split("\r\n") if line.startswith("RP Garcia"))
        self.assertTrue(first_piece.endswith("|||"))
        self.assertNotIn("Mexico.", first_piece)
        self.assertEqual(int(self.countries["Mexico"]["corresponding"]), 1)
        self.assertEqual(int(self.countries["United States"]["corresponding"]), 0)

    def test_the_thesaurus_template_lists_every_name_left_and_reads_back_filled_in(self):
        with open(os.path.join(self.folder, "report", "thesaurus-template.txt"), encoding="utf-8") as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[-1], "")
        entries = [line for line in lines[:-1] if not line.startswith("#")]
        self.assertEqual(entries[0], "label\treplace by")
        self.assertTrue(all(line.endswith("\t") and line.count("\t") == 1 for line in entries[1:]), entries)
        left = {line[:-1] for line in entries[1:]}
        self.assertEqual(left, {"Atlantis"} | {"V%d" % k for k in range(30)})
        self.assertEqual(left, {r["country"] for r in self.countries.values() if not r["code"]})
        # each name follows a comment with its papers and publications
        self.assertEqual(lines[lines.index("Atlantis\t") - 1], "# 1 paper: n12")
        self.assertEqual(lines[lines.index("V7\t") - 1], "# 1 paper: n13")
        self.assertIn("#   wos-collab report --thesaurus FILE", lines)

        folder = e2e.tempfile.mkdtemp(prefix="wos-report-template-")
        self.addCleanup(shutil.rmtree, folder, True)
        for name in os.listdir(self.folder):
            if name.endswith((".dbf", ".dbt")):
                shutil.copyfile(os.path.join(self.folder, name), os.path.join(folder, name))
        template = "\n".join(lines)
        # As it stands, the first empty country stops the report, naming its line.
        with open(os.path.join(folder, "names.txt"), "w", encoding="utf-8") as f:
            f.write(template)
        done = subprocess.run([e2e.BINARY, "report", "--thesaurus", "names.txt"], cwd=folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"names.txt line %d: what replaces 'Atlantis' is empty" % (lines.index("Atlantis\t") + 1),
                      done.stderr)
        # Filled in: the fragments of the damaged record go under Portugal (the record's
        # country), Atlantis becomes a country of its own name; nothing is left.
        filled = template.replace("Atlantis\t\n", "Atlantis\tAtlantis\n")
        for k in range(30):
            filled = filled.replace("V%d\t\n" % k, "V%d\tPRT\n" % k)
        with open(os.path.join(folder, "names.txt"), "w", encoding="utf-8") as f:
            f.write(filled)
        done = subprocess.run([e2e.BINARY, "report", "--thesaurus", "names.txt"], cwd=folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        after = {r["country"]: r for r in rows(folder, "countries.csv")}
        self.assertEqual(int(after["Portugal"]["papers"]), 1)
        self.assertEqual(int(after["Portugal"]["addresses"]), 31)
        self.assertEqual(int(after["Atlantis"]["papers"]), 1)
        self.assertEqual(len(after), len(self.countries) - 30)
        with open(os.path.join(folder, "report", "thesaurus-template.txt"), encoding="utf-8") as f:
            self.assertIn("# Every name of this study has a country: there is nothing to fill in.\n", f.read())


if __name__ == "__main__":
    unittest.main()
