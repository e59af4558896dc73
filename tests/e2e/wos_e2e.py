"""Shared helpers of the whole-product tests: running the program in a scratch folder,
reading its tables byte by byte (independently of any reader package), and the facts
that must hold between the files of one run."""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal


def use_system_python():
    """Debian's reader packages (dbfread, igraph) live with the system interpreter: when
    the current one cannot import them, run the test again under /usr/bin/python3."""
    try:
        import dbfread  # noqa: F401
        import igraph  # noqa: F401
    except ImportError:
        if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and \
                os.path.exists("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        raise


SOURCE = os.environ.get("WOS_SOURCE_DIR",
                        os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY = os.environ.get("WOS_BINARY", "")
WOSGEN = os.path.join(SOURCE, "..", "shared", "tools", "wosgen.py")
SAMPLE = os.path.join(SOURCE, "examples", "data.txt")
EDGE = os.path.join(SOURCE, "tests", "fixtures", "import", "wosgen_edge.txt")
SEPARATOR = "-" * 80 + "\n"

# Files of a full run, by the stage that writes them.
IMPORT_FILES = [
    "data2.txt", "data.dbf", "au.dbf", "af.dbf", "em.dbf", "cs.dbf", "cr.dbf", "core.dbf",
    "core.dbt", "csau.dbf", "de.dbf", "id.dbf", "wc.dbf", "wc10.dbf", "au.ntx", "au8.ntx",
    "au9.ntx", "sc.ntx", "temp.txt", "abstract.txt", "wc10.vec", "batch.txt",
]
ANALYSIS_FILES = [
    "cs1.dbf", "words.txt", "words.dbf", "matrix.dbf", "matrix2.dbf", "coocc.dbf",
    "cosine.dbf", "temp.dbf", "country.ntx", "ucountry.ntx", "words.ntx", "nr.ntx",
    "coocc.dat", "cosine.dat", "labels.sps", "matrix.txt",
]
TABLES = [f[:-4] for f in IMPORT_FILES + ANALYSIS_FILES if f.endswith(".dbf")]


# The test library that plants file-system faults in a run (tests/support/preload).
FAULTS_LIBRARY = os.path.join(os.environ.get("WOS_TEST_HELPERS") or os.path.dirname(BINARY),
                              "tests", "libwos_file_faults.so")


def fault_env(test, **faults):
    """Environment for a run with the fault library loaded: LINK="name:target" puts a link
    under `name` just before the program creates it, FULL="name" makes the file created
    under `name` write to /dev/full. The sanitizer runtime is told to accept the library
    ahead of it. Skips the test when the library is not built."""
    if not os.path.exists(FAULTS_LIBRARY):
        test.skipTest("the fault library is not built: " + FAULTS_LIBRARY)
    env = dict(os.environ, LD_PRELOAD=FAULTS_LIBRARY)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                 "verify_asan_link_order=0"]))
    for what, value in faults.items():
        env["WOS_FAULT_" + what] = value
    return env


def scratch(test, prefix="wos-e2e-"):
    folder = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, folder, True)
    return folder


def finished_study(download, owner, prefix="wos-e2e-study-"):
    """A new folder with a full run of the program on `download` (answer N), removed after
    the tests of `owner` (a test class). Returns the folder and the run's transcript."""
    folder = tempfile.mkdtemp(prefix=prefix)
    owner.addClassCleanup(shutil.rmtree, folder, True)
    shutil.copyfile(download, os.path.join(folder, "data.txt"))
    done = run_program(folder, b"N\n")
    assert done.returncode == 0, done.stderr
    return folder, done.stdout


def snapshot(folder, skip=None, with_mtime=False):
    """The bytes of every file below `folder` by its path there (with its modification time
    when asked), the subfolder or file `skip` left out."""
    state = {}
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(root, d), folder) != skip]
        for name in files:
            path = os.path.join(root, name)
            if os.path.relpath(path, folder) == skip:
                continue
            with open(path, "rb") as f:
                data = f.read()
            state[os.path.relpath(path, folder)] = (data, os.stat(path).st_mtime_ns) if with_mtime else data
    return state


def run_program(folder, answers, timeout=600, env=None):
    """Runs the program in batch mode in `folder` with `answers` on standard input."""
    if not BINARY:
        raise RuntimeError("WOS_BINARY is not set")
    return subprocess.run([BINARY], cwd=folder, input=answers, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout, env=env)


def screens(stdout):
    """The screens of a batch transcript, each a list of row texts."""
    text = stdout.decode("latin-1")
    parts = text.split(SEPARATOR)
    return [p.split("\n")[:-1] for p in parts[:-1]]


def row(screen, r):
    return screen[r] if r < len(screen) else ""


def generate(out, *args):
    """Writes a wosgen download; returns False when the generator is not beside the repo."""
    if not os.path.exists(WOSGEN):
        return False
    subprocess.run([sys.executable, WOSGEN, *args, "--out", out], check=True)
    return True


# ---- Tables, read from their bytes -----------------------------------------------------

class Table:
    """A dBASE table as its bytes say: header, fields and raw records."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.raw = f.read()
        raw = self.raw
        if len(raw) < 32:
            raise ValueError("%s: shorter than a header" % path)
        self.version = raw[0]
        self.count, self.header_len, self.record_len = struct.unpack_from("<IHH", raw, 4)
        self.fields = []  # (name, type, width, decimals, offset)
        offset = 1
        pos = 32
        while raw[pos] != 0x0D:
            name = raw[pos:pos + 11].split(b"\0")[0].decode("ascii")
            typ = chr(raw[pos + 11])
            width = raw[pos + 16] if typ != "C" else raw[pos + 16] + 256 * raw[pos + 17]
            dec = raw[pos + 17] if typ == "N" else 0
            self.fields.append((name, typ, width, dec, offset))
            offset += width
            pos += 32
        self.path = path

    def size_consistent(self):
        """Header count and lengths agree with the file size (records, then 0x1A)."""
        body = self.header_len + self.count * self.record_len
        return len(self.raw) in (body, body + 1) and \
            self.record_len == 1 + sum(f[2] for f in self.fields) and \
            self.header_len == 32 + 32 * len(self.fields) + 2

    def record(self, k):
        start = self.header_len + k * self.record_len
        return self.raw[start:start + self.record_len]

    def rows(self):
        """Every record as a dict of raw field bytes (deletion flag under '_deleted')."""
        out = []
        for k in range(self.count):
            rec = self.record(k)
            d = {"_deleted": rec[:1] == b"*"}
            for name, _typ, width, _dec, off in self.fields:
                d[name] = rec[off:off + width]
            out.append(d)
        return out

    def column(self, name):
        return [r[name] for r in self.rows()]


def assert_tables_sound(test, folder, allow=(), reference=None):
    """Every table of `folder` (but those named in `allow`) has a header that agrees with
    its size, holds only records that were written (deletion flag blank or "*"), and is
    read whole by dbfread (core with the memo texts of core.dbt). A table identical to its
    namesake in the folder `reference` (a clean run) is taken as read."""
    import dbfread
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".dbf") or name in allow:
            continue
        if reference is not None and os.path.exists(os.path.join(reference, name)) and \
                masked(os.path.join(folder, name)) == masked(os.path.join(reference, name)) and \
                (name != "core.dbf" or read(folder, "core.dbt") == read(reference, "core.dbt")):
            continue
        with test.subTest(table=name):
            table = Table(os.path.join(folder, name))
            test.assertTrue(table.size_consistent(),
                            "%s: %d records, %d bytes" % (name, table.count, len(table.raw)))
            flags = {table.record(k)[:1] for k in range(table.count)}
            test.assertLessEqual(flags, {b" ", b"*"},
                                 "%s: records that were never written (flags %r)" % (name, flags))
            try:
                records = list(dbfread.DBF(os.path.join(folder, name), encoding="latin-1",
                                           ignore_missing_memofile=False))
            except ValueError as e:
                test.fail("%s: dbfread cannot read it: %s" % (name, e))
            live = sum(1 for k in range(table.count) if table.record(k)[:1] == b" ")
            test.assertEqual(len(records), live)


def num(image):
    """Value of a numeric field image; a blank image reads as 0."""
    s = image.strip()
    if not s:
        return 0
    return float(s) if b"." in s else int(s)


def text(image):
    return image.rstrip(b" ")


def masked(path):
    """File bytes with the date bytes 1..3 of a table header zeroed."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if path.endswith(".dbf") and len(data) >= 4:
        data[1:4] = b"\0\0\0"
    return bytes(data)


# ---- Text files ------------------------------------------------------------------------

def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def tagged_lines(data2):
    """(tag, text) of every line of data2.txt as the loading stage splits it."""
    if data2.endswith(b"\x1a"):
        data2 = data2[:-1]
    lines = data2.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    out = []
    for line in lines:
        padded = line[:210].ljust(210, b" ")
        out.append((padded[:3], padded[3:]))
    return out


def publications(lines):
    """Tagged lines per publication: from the line after the first tag holding "PT", each
    "PT " line starting the next."""
    start = next((i for i, (tag, _) in enumerate(lines) if b"PT" in tag), None)
    if start is None:
        return []
    pubs = [[]]
    for tag, body in lines[start + 1:]:
        if tag == b"PT ":
            pubs.append([])
        else:
            pubs[-1].append((tag, body))
    return pubs


def name_lines(pubs, tag):
    """Number of lines of every `tag` field (the tag line and its continuation lines)."""
    total = 0
    for pub in pubs:
        i = 0
        while i < len(pub):
            if pub[i][0] == tag:
                total += 1
                i += 1
                while i < len(pub) and pub[i][0] == b"   ":
                    total += 1
                    i += 1
            else:
                i += 1
    return total


def lines_of_line_output(data):
    """Lines of a file written by line output: each line preceded by CR LF; a final 0x1A
    (alternate file) is dropped."""
    if data.endswith(b"\x1a"):
        data = data[:-1]
    assert data.startswith(b"\r\n"), data[:20]
    return data[2:].split(b"\r\n")


# ---- The analysis, recomputed ----------------------------------------------------------

def normalise_country(country80):
    """The country normalisation: United Kingdom merge, then letter case with blanks and
    "&" removed. ASCII letters only change case (bytes.upper/lower do just that)."""
    c = country80
    up = c.upper()
    if up.startswith(b"ENGLAND") or up.startswith(b"SCOTLAND"):
        c = b"UK"
    elif up.startswith(b"WALES") or up.startswith(b"NORTH IRELAND"):
        c = b"UK"
    c = c.ljust(80, b" ")
    c = c[:1].upper() + c[1:].lower()
    v = c.rstrip(b" ")
    for sep in (b" ", b"&"):
        while sep in v:
            left, right = v.split(sep, 1)
            v = left + right[:1].upper() + right[1:].lower()
    return v[:80]


def expected_analysis(cs_rows):
    """Vocabulary and occurrence matrix from the records of cs: (words, matrix rows)."""
    addresses = [(text(r["NR"]), normalise_country(text(r["COUNTRY"])))
                 for r in cs_rows if text(r["COUNTRY"]) and r["COUNTRY"][0] >= 32]
    words = sorted(set(c for _, c in addresses))
    padded = [w[:50].ljust(50) for w in words]

    def column(country):
        k10 = country.ljust(80)[:10]
        return next(i for i, w in enumerate(padded) if w.startswith(k10))

    by_paper = {}
    for nr, c in addresses:
        by_paper.setdefault(nr, [0] * len(words))[column(c)] += 1
    return words, [by_paper[nr] for nr in sorted(by_paper)]


def round6(x):
    return str(Decimal(x).quantize(Decimal("0.000001"), rounding=ROUND_HALF_UP))


def cosines(matrix):
    """Co-occurrence, sums of squares and cosines of the columns of an occurrence matrix."""
    n = len(matrix[0]) if matrix else 0
    ss = [sum(r[j] * r[j] for r in matrix) for j in range(n)]
    co = [[0] * n for _ in range(n)]
    for r in matrix:
        nz = [(j, v) for j, v in enumerate(r) if v]
        for i, a in nz:
            for j, b in nz:
                if i != j:
                    co[i][j] += a * b
    cos = [[(co[i][j] / math.sqrt(ss[i] * ss[j]) if i != j and ss[i] and ss[j] else 0.0)
            for j in range(n)] for i in range(n)]
    return co, ss, cos


def thresholds(matrix):
    """Lower and upper cosine thresholds from the sum-to-norm ratios, pairs tracked in
    column order as the analysis tracks them."""
    n = len(matrix[0])
    u1 = u2 = l1 = l2 = 0.0
    for j in range(n):
        col = [r[j] for r in matrix]
        r = sum(col) / math.sqrt(sum(v * v for v in col))
        if j == 0:
            u1 = l1 = r
        elif j == 1:
            u2 = l2 = r
        else:
            if r > min(u1, u2):
                if u1 <= u2:
                    u1 = r
                else:
                    u2 = r
            if r < min(l1, l2):
                if l1 <= l2:
                    l2 = r
                else:
                    l1 = r
    return l1 * l2 / len(matrix), u1 * u2 / len(matrix)


def category_counts(entries, categories):
    """Count per category: an entry (bytes, trailing blanks removed) counts for the first
    name (ascending) that begins with its upper-cased text."""
    names = [c.encode("latin-1") for c in categories]
    counts = [0] * len(names)
    for e in entries:
        key = e.upper()
        for k, name in enumerate(names):
            if name.startswith(key):
                counts[k] += 1
                break
    return counts

# The 224 subject categories of the category count, in record order (ascending bytes).
CATEGORIES = (
    'ACOUSTICS',
    'AGRICULTURAL ECONOMICS & POLICY',
    'AGRICULTURAL ENGINEERING',
    'AGRICULTURE, DAIRY & ANIMAL SCIENCE',
    'AGRICULTURE, MULTIDISCIPLINARY',
    'AGRONOMY',
    'ALLERGY',
    'ANATOMY & MORPHOLOGY',
    'ANDROLOGY',
    'ANESTHESIOLOGY',
    'ANTHROPOLOGY',
    'AREA STUDIES',
    'ASTRONOMY & ASTROPHYSICS',
    'AUTOMATION & CONTROL SYSTEMS',
    'BEHAVIORAL SCIENCES',
    'BIOCHEMICAL RESEARCH METHODS',
    'BIOCHEMISTRY & MOLECULAR BIOLOGY',
    'BIODIVERSITY CONSERVATION',
    'BIOLOGY',
    'BIOPHYSICS',
    'BIOTECHNOLOGY & APPLIED MICROBIOLOGY',
    'BUSINESS',
    'BUSINESS, FINANCE',
    'CARDIAC & CARDIOVASCULAR SYSTEMS',
    'CELL & TISSUE ENGINEERING',
    'CELL BIOLOGY',
    'CHEMISTRY, ANALYTICAL',
    'CHEMISTRY, APPLIED',
    'CHEMISTRY, INORGANIC & NUCLEAR',
    'CHEMISTRY, MEDICINAL',
    'CHEMISTRY, MULTIDISCIPLINARY',
    'CHEMISTRY, ORGANIC',
    'CHEMISTRY, PHYSICAL',
    'CLINICAL NEUROLOGY',
    'COMMUNICATION',
    'COMPUTER SCIENCE, ARTIFICIAL INTELLIGENCE',
    'COMPUTER SCIENCE, CYBERNETICS',
    'COMPUTER SCIENCE, HARDWARE & ARCHITECTURE',
    'COMPUTER SCIENCE, INFORMATION SYSTEMS',
    'COMPUTER SCIENCE, INTERDISCIPLINARY APPLICATIONS',
    'COMPUTER SCIENCE, SOFTWARE ENGINEERING',
    'COMPUTER SCIENCE, THEORY & METHODS',
    'CONSTRUCTION & BUILDING TECHNOLOGY',
    'CRIMINOLOGY & PENOLOGY',
    'CRITICAL CARE MEDICINE',
    'CRYSTALLOGRAPHY',
    'CULTURAL STUDIES',
    'DEMOGRAPHY',
    'DENTISTRY, ORAL SURGERY & MEDICINE',
    'DERMATOLOGY',
    'DEVELOPMENTAL BIOLOGY',
    'ECOLOGY',
    'ECONOMICS',
    'EDUCATION & EDUCATIONAL RESEARCH',
    'EDUCATION, SCIENTIFIC DISCIPLINES',
    'EDUCATION, SPECIAL',
    'ELECTROCHEMISTRY',
    'EMERGENCY MEDICINE',
    'ENDOCRINOLOGY & METABOLISM',
    'ENERGY & FUELS',
    'ENGINEERING, AEROSPACE',
    'ENGINEERING, BIOMEDICAL',
    'ENGINEERING, CHEMICAL',
    'ENGINEERING, CIVIL',
    'ENGINEERING, ELECTRICAL & ELECTRONIC',
    'ENGINEERING, ENVIRONMENTAL',
    'ENGINEERING, GEOLOGICAL',
    'ENGINEERING, INDUSTRIAL',
    'ENGINEERING, MANUFACTURING',
    'ENGINEERING, MARINE',
    'ENGINEERING, MECHANICAL',
    'ENGINEERING, MULTIDISCIPLINARY',
    'ENGINEERING, OCEAN',
    'ENGINEERING, PETROLEUM',
    'ENTOMOLOGY',
    'ENVIRONMENTAL SCIENCES',
    'ENVIRONMENTAL STUDIES',
    'ERGONOMICS',
    'ETHICS',
    'ETHNIC STUDIES',
    'EVOLUTIONARY BIOLOGY',
    'FAMILY STUDIES',
    'FISHERIES',
    'FOOD SCIENCE & TECHNOLOGY',
    'FORESTRY',
    'GASTROENTEROLOGY & HEPATOLOGY',
    'GENETICS & HEREDITY',
    'GEOCHEMISTRY & GEOPHYSICS',
    'GEOGRAPHY',
    'GEOGRAPHY, PHYSICAL',
    'GEOLOGY',
    'GEOSCIENCES, MULTIDISCIPLINARY',
    'GERIATRICS & GERONTOLOGY',
    'GERONTOLOGY',
    'HEALTH CARE SCIENCES & SERVICES',
    'HEALTH POLICY & SERVICES',
    'HEMATOLOGY',
    'HISTORY',
    'HISTORY & PHILOSOPHY OF SCIENCE',
    'HISTORY OF SOCIAL SCIENCES',
    'HORTICULTURE',
    'HOSPITALITY, LEISURE, SPORT & TOURISM',
    'IMAGING SCIENCE & PHOTOGRAPHIC TECHNOLOGY',
    'IMMUNOLOGY',
    'INDUSTRIAL RELATIONS & LABOR',
    'INFECTIOUS DISEASES',
    'INFORMATION SCIENCE & LIBRARY SCIENCE',
    'INSTRUMENTS & INSTRUMENTATION',
    'INTEGRATIVE & COMPLEMENTARY MEDICINE',
    'INTERNATIONAL RELATIONS',
    'LAW',
    'LIMNOLOGY',
    'LINGUISTICS',
    'MANAGEMENT',
    'MARINE & FRESHWATER BIOLOGY',
    'MATERIALS SCIENCE, BIOMATERIALS',
    'MATERIALS SCIENCE, CERAMICS',
    'MATERIALS SCIENCE, CHARACTERIZATION & TESTING',
    'MATERIALS SCIENCE, COATINGS & FILMS',
    'MATERIALS SCIENCE, COMPOSITES',
    'MATERIALS SCIENCE, MULTIDISCIPLINARY',
    'MATERIALS SCIENCE, PAPER & WOOD',
    'MATERIALS SCIENCE, TEXTILES',
    'MATHEMATICAL & COMPUTATIONAL BIOLOGY',
    'MATHEMATICS',
    'MATHEMATICS, APPLIED',
    'MATHEMATICS, INTERDISCIPLINARY APPLICATIONS',
    'MECHANICS',
    'MEDICAL ETHICS',
    'MEDICAL INFORMATICS',
    'MEDICAL LABORATORY TECHNOLOGY',
    'MEDICINE, GENERAL & INTERNAL',
    'MEDICINE, LEGAL',
    'MEDICINE, RESEARCH & EXPERIMENTAL',
    'METALLURGY & METALLURGICAL ENGINEERING',
    'METEOROLOGY & ATMOSPHERIC SCIENCES',
    'MICROBIOLOGY',
    'MICROSCOPY',
    'MINERALOGY',
    'MINING & MINERAL PROCESSING',
    'MULTIDISCIPLINARY SCIENCES',
    'MYCOLOGY',
    'NANOSCIENCE & NANOTECHNOLOGY',
    'NEUROIMAGING',
    'NEUROSCIENCES',
    'NUCLEAR SCIENCE & TECHNOLOGY',
    'NURSING',
    'NUTRITION & DIETETICS',
    'OBSTETRICS & GYNECOLOGY',
    'OCEANOGRAPHY',
    'ONCOLOGY',
    'OPERATIONS RESEARCH & MANAGEMENT SCIENCE',
    'OPHTHALMOLOGY',
    'OPTICS',
    'ORNITHOLOGY',
    'ORTHOPEDICS',
    'OTORHINOLARYNGOLOGY',
    'PALEONTOLOGY',
    'PARASITOLOGY',
    'PATHOLOGY',
    'PEDIATRICS',
    'PERIPHERAL VASCULAR DISEASE',
    'PHARMACOLOGY & PHARMACY',
    'PHYSICS, APPLIED',
    'PHYSICS, ATOMIC, MOLECULAR & CHEMICAL',
    'PHYSICS, CONDENSED MATTER',
    'PHYSICS, FLUIDS & PLASMAS',
    'PHYSICS, MATHEMATICAL',
    'PHYSICS, MULTIDISCIPLINARY',
    'PHYSICS, NUCLEAR',
    'PHYSICS, PARTICLES & FIELDS',
    'PHYSIOLOGY',
    'PLANNING & DEVELOPMENT',
    'PLANT SCIENCES',
    'POLITICAL SCIENCE',
    'POLYMER SCIENCE',
    'PRIMARY HEALTH CARE',
    'PSYCHIATRY',
    'PSYCHOLOGY',
    'PSYCHOLOGY, APPLIED',
    'PSYCHOLOGY, BIOLOGICAL',
    'PSYCHOLOGY, CLINICAL',
    'PSYCHOLOGY, DEVELOPMENTAL',
    'PSYCHOLOGY, EDUCATIONAL',
    'PSYCHOLOGY, EXPERIMENTAL',
    'PSYCHOLOGY, MATHEMATICAL',
    'PSYCHOLOGY, MULTIDISCIPLINARY',
    'PSYCHOLOGY, PSYCHOANALYSIS',
    'PSYCHOLOGY, SOCIAL',
    'PUBLIC ADMINISTRATION',
    'PUBLIC, ENVIRONMENTAL & OCCUPATIONAL HEALTH',
    'RADIOLOGY, NUCLEAR MEDICINE & MEDICAL IMAGING',
    'REHABILITATION',
    'REMOTE SENSING',
    'REPRODUCTIVE BIOLOGY',
    'RESPIRATORY SYSTEM',
    'RHEUMATOLOGY',
    'ROBOTICS',
    'SOCIAL ISSUES',
    'SOCIAL SCIENCES, BIOMEDICAL',
    'SOCIAL SCIENCES, INTERDISCIPLINARY',
    'SOCIAL SCIENCES, MATHEMATICAL METHODS',
    'SOCIAL WORK',
    'SOCIOLOGY',
    'SOIL SCIENCE',
    'SPECTROSCOPY',
    'SPORT SCIENCES',
    'STATISTICS & PROBABILITY',
    'SUBSTANCE ABUSE',
    'SURGERY',
    'TELECOMMUNICATIONS',
    'THERMODYNAMICS',
    'TOXICOLOGY',
    'TRANSPLANTATION',
    'TRANSPORTATION',
    'TRANSPORTATION SCIENCE & TECHNOLOGY',
    'TROPICAL MEDICINE',
    'URBAN STUDIES',
    'UROLOGY & NEPHROLOGY',
    'VETERINARY SCIENCES',
    'VIROLOGY',
    'WATER RESOURCES',
    "WOMEN'S STUDIES",
    'ZOOLOGY',
)
