#!/usr/bin/env bash
# The merge of a study's exports from both databases: time and peak memory (GNU time,
# median of RUNS runs), against reading the same bytes once (cat to /dev/null).
#
#   bench/merge_sources.sh [RECORDS [RUNS]]      (default 100000 records, 3 runs)
#
# A generated download of RECORDS records is turned into the exports a study has:
#   plain.txt     the first half, "Plain text";
#   tab16.txt     the second half, tab-delimited in UTF-16 LE (CR LF), as "Tab-delimited
#                 (Win)" writes it;
#   scopus.csv    every record, as a Scopus CSV export (newer layout, every field quoted),
#                 the first three quarters with their DOIs, the rest found by title and year.
# Two merges are measured:
#   mixed         plain.txt tab16.txt scopus.csv: every record read twice, half of them a
#                 third time; the Web of Science copies kept;
#   scopus        scopus.csv alone (its size is printed: peak memory stays flat in it).
set -euo pipefail
source "$(dirname "$0")/common.sh"

records=${1:-100000}
runs=${2:-3}
input=$(bench_input "$records")
work="$scratch/merge-sources-$records"
if [ ! -s "$work/scopus.csv" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  python3 - "$input" "$work" "$(dirname "$0")/../tests/merge" <<'EOF'
import csv, sys
sys.path.insert(0, sys.argv[3])
from sources_test import parse_plain, plain, tab_delimited  # the merge tests' writers of both exports
records = parse_plain(open(sys.argv[1], "rb").read())
work = sys.argv[2]
half = len(records) // 2
with open(work + "/plain.txt", "wb") as f:
    f.write(plain(records[:half]))
with open(work + "/tab16.txt", "w", encoding="utf-16", newline="") as f:  # BOM, then LE
    f.write(tab_delimited(records[half:], "\r\n"))
with open(work + "/scopus.csv", "w", encoding="utf-8-sig", newline="") as f:
    w = csv.writer(f, quoting=csv.QUOTE_ALL, lineterminator="\n")
    w.writerow(["Authors", "Author full names", "Title", "Year", "Source title", "Cited by", "DOI",
                "Affiliations", "Authors with affiliations", "Abstract", "References", "EID"])
    for k, r in enumerate(records):
        d = dict(r)
        au = [a.replace(",", "") + "." for a in d.get("AU", [])]
        c1 = [c.split("] ", 1)[-1] for c in d.get("C1", [])]
        doi = d.get("DI", [""])[0] if k < len(records) * 3 // 4 else ""
        w.writerow(["; ".join(au), "; ".join(d.get("AF", [])), " ".join(d.get("TI", [])).upper(),
                    d.get("PY", [""])[0], " ".join(d.get("SO", [])), d.get("TC", [""])[0], doi,
                    "; ".join(c1), "; ".join("%s, %s" % (au[0], c) for c in c1[:1]) if au else "",
                    " ".join(d.get("AB", [])), "; ".join(d.get("CR", [])), "2-s2.0-%d" % (10**10 + k)])
EOF
fi

measure() {  # NAME FILE...: prints the median seconds and peak kilobytes
  local name=$1
  shift
  local times=() peaks=() floors=()
  for _ in $(seq "$runs"); do
    rm -f "$work/out.txt"
    /usr/bin/time -f "%e" -o "$work/time" cat "$@" >/dev/null
    floors+=("$(cat "$work/time")")
    /usr/bin/time -f "%e %M" -o "$work/time" "$bin" merge -o "$work/out.txt" "$@" 2>"$work/summary"
    read -r seconds peak <"$work/time"
    times+=("$seconds")
    peaks+=("$peak")
  done
  local t f
  t=$(printf "%s\n" "${times[@]}" | median)
  f=$(printf "%s\n" "${floors[@]}" | median)
  printf "%-8s %6s MB in  %8s s  %8s KB peak   reading the bytes once: %6s s   ratio %s\n" "$name" \
    "$(du -cm "$@" | tail -1 | cut -f1)" "$t" "$(printf '%s\n' "${peaks[@]}" | median)" "$f" \
    "$(awk -v t="$t" -v f="$f" 'BEGIN {print (f > 0) ? sprintf("%.1f", t / f) : "-"}')"
  sed "s/^/    /" "$work/summary"
}

cd "$work"
measure mixed plain.txt tab16.txt scopus.csv
measure scopus scopus.csv
rm -f "$work/out.txt" "$work/time" "$work/summary"
