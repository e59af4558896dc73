#!/usr/bin/env bash
# Full runs (import and analysis) on generated downloads, against the time the machine
# takes to write the same number of bytes with plain buffered writes.
#
#   bench/full_run.sh [--keep] [--check] [RECORDS ...]      (default: 10000 100000)
#
# Inputs come from ../shared/tools/wosgen.py (--records N --seed 1) and are kept in the
# scratch folder ($WOS_BENCH_DIR, default /tmp/wos-bench) for later runs. Each run gets a
# fresh folder there; it is removed afterwards unless --keep is given (a 100,000-record run
# leaves about 10 GB). The program is $WOS_BINARY, or build-bench/wos-collab built here.
#
# For each size the script prints wall and CPU seconds and peak memory of the run
# (/usr/bin/time -v), the bytes it wrote, and two floors measured right after it on the
# same disk: dd writing that many bytes in 64 KiB blocks, and cat copying the run's files.
# --check exits 1 unless the largest size meets the targets: at most 20 s wall and 300 MB
# peak at 100,000 records, and at most 11 times the wall time of the smallest size.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

keep=0
check=0
sizes=()
for a in "$@"; do
  case "$a" in
    --keep) keep=1 ;;
    --check) check=1 ;;
    *) sizes+=("$a") ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)

gen="$repo/../shared/tools/wosgen.py"
[ -f "$gen" ] || { echo "wosgen.py not found at $gen" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing: apt-get install time" >&2; exit 2; }

bin=${WOS_BINARY:-}
if [ -z "$bin" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DWOS_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target wos-collab >/dev/null
  bin="$repo/build-bench/wos-collab"
fi

scratch=${WOS_BENCH_DIR:-/tmp/wos-bench}
mkdir -p "$scratch"

seconds() { date +%s.%N; }

printf '%-8s %8s %8s %8s %8s %8s %10s %9s %9s %7s\n' records input_MB wall_s user_s sys_s peak_MB written_MB dd_s copy_s wall/dd
walls=()
for n in "${sizes[@]}"; do
  input="$scratch/wosgen-$n-seed1.txt"
  [ -s "$input" ] || python3 "$gen" --records "$n" --seed 1 --out "$input"
  run="$scratch/run-$n"
  rm -rf "$run" && mkdir -p "$run"
  cp "$input" "$run/data.txt"
  sync

  (cd "$run" && printf 'N\n' | /usr/bin/time -v -o "$scratch/time-$n.txt" "$bin" >"$scratch/screen-$n.txt" 2>"$scratch/stderr-$n.txt") || {
    echo "run of $n records failed; see $scratch/stderr-$n.txt" >&2
    exit 1
  }
  wall=$(awk -F': ' '/Elapsed/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$scratch/time-$n.txt")
  user=$(awk -F': ' '/User time/ {print $2}' "$scratch/time-$n.txt")
  sys=$(awk -F': ' '/System time/ {print $2}' "$scratch/time-$n.txt")
  peak=$(awk -F': ' '/Maximum resident/ {printf "%.1f", $2 / 1024}' "$scratch/time-$n.txt")
  in_bytes=$(stat -c %s "$run/data.txt")
  written=$(find "$run" -type f ! -name data.txt -printf '%s\n' | awk '{s += $1} END {printf "%.0f\n", s}')
  sync

  # Floor 1: the same number of bytes in plain 64 KiB buffered writes.
  floor="$scratch/floor-$n"
  mkdir -p "$floor"
  t0=$(seconds)
  dd if=/dev/zero of="$floor/bytes" bs=65536 count=$(((written + 65535) / 65536)) status=none
  t1=$(seconds)
  rm -f "$floor/bytes"
  sync
  # Floor 2: copying the run's files (reads from the page cache, buffered writes).
  t2=$(seconds)
  find "$run" -type f ! -name data.txt -exec sh -c 'for f; do cat "$f" > "$0/$(basename "$f")"; done' "$floor" {} +
  t3=$(seconds)
  rm -rf "$floor"
  dd_s=$(echo "$t1 - $t0" | bc -l)
  copy_s=$(echo "$t3 - $t2" | bc -l)

  printf '%-8s %8.1f %8.2f %8.2f %8.2f %8s %10.1f %9.2f %9.2f %7.1f\n' "$n" \
    "$(echo "$in_bytes / 1000000" | bc -l)" "$wall" "$user" "$sys" "$peak" \
    "$(echo "$written / 1000000" | bc -l)" "$dd_s" "$copy_s" "$(echo "$wall / $dd_s" | bc -l)"
  walls+=("$wall:$peak")
  [ "$keep" -eq 1 ] || rm -rf "$run"
  sync
done

first=${walls[0]%%:*}
last=${walls[-1]%%:*}
last_peak=${walls[-1]##*:}
ratio=$(echo "$last / $first" | bc -l)
printf 'growth %s -> %s records: %.1fx wall\n' "${sizes[0]}" "${sizes[-1]}" "$ratio"
if [ "$check" -eq 1 ]; then
  ok=1
  [ "$(echo "$last <= 20" | bc -l)" -eq 1 ] || { echo "target missed: wall $last s > 20 s"; ok=0; }
  [ "$(echo "$last_peak <= 300" | bc -l)" -eq 1 ] || { echo "target missed: peak $last_peak MB > 300 MB"; ok=0; }
  [ "$(echo "$ratio <= 11" | bc -l)" -eq 1 ] || { echo "target missed: growth ${ratio}x > 11x"; ok=0; }
  [ "$ok" -eq 1 ] || exit 1
fi
