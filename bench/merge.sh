#!/usr/bin/env bash
# The merge of a study's downloads: time and peak memory (GNU time, median of RUNS runs).
#
#   bench/merge.sh [RECORDS [RUNS]]      (default 100000 records, 3 runs)
#
# A generated download of RECORDS records is cut into downloads of 1,000 records each, as
# the Web of Science hands them out. Two merges are measured:
#   parts       the downloads, each record once;
#   short+full  a short export of every record first (no C1, no RP: the record content
#               "Author, Title, Source"), then the full downloads, so that every record
#               is read twice and each full copy takes the place of its short one.
set -euo pipefail
source "$(dirname "$0")/common.sh"

records=${1:-100000}
runs=${2:-3}
input=$(bench_input "$records")
work="$scratch/merge-$records"
if [ ! -s "$work/short.txt" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  bench_split "$input" "$work"
  # The short export of every record: without its C1 and RP lines.
  python3 - "$input" "$work" <<'EOF'
import re, sys
data = open(sys.argv[1], "rb").read()
records = re.findall(rb"^PT .*?^ER\n", data, re.M | re.S)
header = b"FN Clarivate Analytics Web of Science\nVR 1.0\n"
with open(sys.argv[2] + "/short.txt", "wb") as f:
    f.write(header)
    for r in records:
        lines = r.split(b"\n")
        keep, skip = [], False
        for line in lines:
            if line[:3] in (b"C1 ", b"RP "):
                skip = True
                continue
            if skip and line.startswith(b"   "):
                continue
            skip = False
            keep.append(line)
        f.write(b"\n".join(keep) + b"\n")
    f.write(b"EF\n")
EOF
fi

measure() {  # NAME FILE...: prints the median seconds and peak kilobytes
  local name=$1
  shift
  local times=() peaks=()
  for _ in $(seq "$runs"); do
    rm -f "$work/out.txt"
    /usr/bin/time -f "%e %M" -o "$work/time" "$bin" merge -o "$work/out.txt" "$@" 2>"$work/summary"
    read -r seconds peak <"$work/time"
    times+=("$seconds")
    peaks+=("$peak")
  done
  printf "%-11s %8s s  %8s KB peak\n" "$name" "$(printf "%s\n" "${times[@]}" | median)" \
    "$(printf '%s\n' "${peaks[@]}" | median)"
  grep -v "note: every record" "$work/summary" | sed "s/^/    /"
}

cd "$work"
measure parts savedrecs\(*\).txt
measure short+full short.txt savedrecs\(*\).txt
rm -f "$work/out.txt" "$work/time" "$work/summary"
