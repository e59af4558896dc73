"""A synthetic download of many countries, for the page's network view: wosgen.py's records
with their addresses (C1) and reprint address (RP) written anew, each record in 1 to 6
countries drawn with skewed frequencies from the first `countries` names of ISO 3166-1,
then of ISO 3166-3 (iso-codes' JSON; a renamed country among them is one country with its
new name), then names of no country ("Nova AB"), so that every country has papers enough
to be drawn and the countries share thousands of links. Deterministic: the same arguments give the same bytes.

    python3 many_countries.py OUT COUNTRIES RECORDS [SEED]
"""
import json
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WOSGEN = os.path.join(HERE, "..", "..", "..", "shared", "tools", "wosgen.py")
ISO_JSON = os.environ.get("WOS_ISO_CODES_JSON", "/usr/share/iso-codes/json")
ADDRESSES = [1, 2, 3, 4, 5, 6]
ADDRESS_WEIGHTS = [26, 26, 20, 13, 9, 6]


def country_names(count):
    """Names of ISO 3166-1 countries, then of former ones (ISO 3166-3), of words without a
    comma or parentheses, whose first 10 letters without blanks differ (the analysis tells
    its names apart by them)."""
    with open(os.path.join(ISO_JSON, "iso_3166-1.json"), encoding="utf-8") as f:
        entries = sorted(json.load(f)["3166-1"], key=lambda e: e["alpha_2"])
    with open(os.path.join(ISO_JSON, "iso_3166-3.json"), encoding="utf-8") as f:
        entries += sorted(json.load(f)["3166-3"], key=lambda e: e["alpha_3"])
    names, seen = [], set()
    for e in entries:
        name = e.get("common_name", e["name"])
        if not re.fullmatch(r"[^\W\d_](?:[^\W\d_]|[ .'-])*[^\W\d_]", name):
            continue
        first = name.replace(" ", "").lower()[:10]
        if first in seen:
            continue
        seen.add(first)
        names.append(name)
    # Beyond them, names no country has, which the report keeps as names of their own.
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    names += ["Nova %s%s" % (a, b) for a in letters for b in letters][:max(0, count - len(names))]
    # Spread the large ones over the alphabet.
    names = names[:count]
    random.Random(7).shuffle(names)
    return names


def available():
    return os.path.exists(WOSGEN) and os.path.exists(os.path.join(ISO_JSON, "iso_3166-1.json"))


def write(out, countries, records, seed=1):
    names = country_names(countries)
    weights = [1.0 / (rank + 15) for rank in range(countries)]
    rng = random.Random(seed)
    text = subprocess.run([sys.executable, WOSGEN, "--records", str(records), "--seed", str(seed)],
                          check=True, stdout=subprocess.PIPE).stdout.decode("utf-8", "surrogateescape")
    parts = text.split("\nER\n")
    for k in range(len(parts) - 1):
        n = min(rng.choices(ADDRESSES, ADDRESS_WEIGHTS)[0], countries)
        chosen = []
        while len(chosen) < n:
            c = rng.choices(range(countries), weights)[0]
            if c not in chosen:
                chosen.append(c)
        c1 = ["[Author%d, A.] Univ %d, Dept %d, City %d, %s." % (a, c, a, c, names[c])
              for a, c in enumerate(chosen)]
        rp = "Author0, A (reprint author), Univ %d, Dept 0, City %d, %s." % (chosen[0], chosen[0], names[chosen[0]])
        lines, skipping = [], False
        for line in parts[k].split("\n"):
            if line[:3] in ("C1 ", "RP "):
                skipping = True
                if line.startswith("C1 "):
                    lines.append("C1 " + c1[0])
                    lines.extend("   " + a for a in c1[1:])
                else:
                    lines.append("RP " + rp)
                continue
            if skipping and line.startswith("   "):
                continue
            skipping = False
            lines.append(line)
        if not any(line.startswith("C1 ") for line in lines):
            at = next(i for i, line in enumerate(lines) if line.startswith("PY ") or line.startswith("UT "))
            lines[at:at] = ["C1 " + c1[0]] + ["   " + a for a in c1[1:]] + ["RP " + rp]
        parts[k] = "\n".join(lines)
    with open(out, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\nER\n".join(parts))


if __name__ == "__main__":
    write(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else 1)
