# Shared by the full-run benchmarks (sourced, not run): the program under test, the
# scratch folder, generated inputs and medians.
#
# After sourcing: $repo (the source tree), $bin ($WOS_BINARY, or build-bench/wos-collab
# built here), $scratch ($WOS_BENCH_DIR, default /tmp/wos-bench).

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
gen="$repo/../shared/tools/wosgen.py"
[ -f "$gen" ] || { echo "wosgen.py not found at $gen" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing: apt-get install time" >&2; exit 2; }

bin=${WOS_BINARY:-}
if [ -n "$bin" ]; then
  bin=$(realpath "$bin")  # the runs start in other folders
else
  cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DWOS_TESTS=OFF >/dev/null
  cmake --build "$repo/build-bench" -j2 --target wos-collab >/dev/null
  bin="$repo/build-bench/wos-collab"
fi

scratch=${WOS_BENCH_DIR:-/tmp/wos-bench}
mkdir -p "$scratch"

# bench_input RECORDS: the path of a generated download of RECORDS records (seed 1), made
# on first use and kept in the scratch folder.
bench_input() {
  local input="$scratch/wosgen-$1-seed1.txt"
  [ -s "$input" ] || python3 "$gen" --records "$1" --seed 1 --out "$input"
  echo "$input"
}

# bench_split DOWNLOAD FOLDER: the records of DOWNLOAD cut into downloads of 1,000 records
# each, as the Web of Science hands them out: FOLDER/savedrecs(00000).txt, ...
bench_split() {
  python3 - "$1" "$2" <<'EOF'
import re, sys
data = open(sys.argv[1], "rb").read()
records = re.findall(rb"^PT .*?^ER\n", data, re.M | re.S)
header = b"FN Clarivate Analytics Web of Science\nVR 1.0\n"
for start in range(0, len(records), 1000):
    with open("%s/savedrecs(%05d).txt" % (sys.argv[2], start // 1000), "wb") as f:
        f.write(header + b"".join(r + b"\n" for r in records[start:start + 1000]) + b"EF\n")
EOF
}

# bench_study RECORDS: the path of a study of RECORDS records put together the way a
# researcher makes one: a generated download (seed 3) cut into downloads of 1,000 records
# each, as the Web of Science hands them out, joined again by `wos-collab merge`. Kept in
# the scratch folder.
bench_study() {
  local study="$scratch/study-$1-seed3.txt"
  if [ ! -s "$study" ]; then
    local parts="$scratch/study-$1-parts"
    rm -rf "$parts" && mkdir -p "$parts"
    python3 "$gen" --records "$1" --seed 3 --out "$parts/all.txt"
    bench_split "$parts/all.txt" "$parts"
    rm "$parts/all.txt"
    (cd "$parts" && "$bin" merge -o "$study" savedrecs\(*\).txt >/dev/null 2>&1) ||
      { echo "the merge in $parts failed" >&2; exit 1; }
    rm -rf "$parts"
  fi
  echo "$study"
}

# bench_download INPUT: the path of the download an input names: a number of records
# (bench_input), study:N (bench_study) or the path of a file.
bench_download() {
  case "$1" in
    study:*) bench_study "${1#study:}" ;;
    *[!0-9]*) realpath "$1" ;;
    *) bench_input "$1" ;;
  esac
}

# The median of the numbers on standard input, one per line.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
