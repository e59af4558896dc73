#!/usr/bin/env bash
# Full runs (import and analysis) against the I/O floor: the time the machine takes to
# read data.txt once and write the same number of bytes as the run with 1 MiB writes.
#
#   bench/full_run.sh [--keep] [--check] [--pairs N] [--cpus LIST] [INPUT ...]
#
# An INPUT is a number of records (a generated download: ../shared/tools/wosgen.py
# --records N --seed 1), study:N (a study of N records merged from downloads of 1,000
# records each by `wos-collab merge`, see bench_study in common.sh), or the path of a
# download of your own (real downloads merged into one file). Default: 20000 study:36800.
# Inputs are kept in the scratch folder ($WOS_BENCH_DIR, default /tmp/wos-bench) for later
# runs. The program is $WOS_BINARY, or build-bench/wos-collab built here. Check `df -h`
# first: a run writes about 95 KB per record (a 300,000-record run about 28 GB); its files
# are deleted before the floor writes as many bytes.
#
# For each input the script measures N pairs (default 5), interleaved (the run first in odd
# pairs, the floor first in even ones): a full run in a fresh folder, and the floor (`cat
# data.txt` and `dd bs=1M` of the bytes the run wrote), each started after a `sync` so that
# neither pays for the other's dirty pages, each timed twice: until it ends (the bytes in
# the page cache), and until a `sync` after it ends (the bytes on the disk). It prints every
# pair and then the medians: wall seconds without and with the sync, CPU seconds (user +
# system), peak memory of the run, bytes written, and the run's times as multiples of the
# floor's. The machine's load average is printed with each pair: other work on the machine
# makes wall times noisy, CPU times less so. --cpus runs both under `taskset -c LIST` (for
# instance 0,1 for a machine of two cores).
#
# Without the sync, on a machine whose page cache takes all the bytes written, the floor is
# a memory copy (about 0.3 s for 1.9 GB) and the ratio mostly measures the run's own CPU
# time; with it, the disk's pace is in both. The run's tables are written by a second
# thread while it works, and it starts the write-back of each file as the file closes, so
# by its end most of its bytes are already on their way.
#
# With --keep the last run's folder stays in the scratch folder. --check exits 1 unless
# every input meets the targets: peak memory at most 64 MB, the median time with the sync
# at most 1.3 times the floor's, without it at most 2 times.
set -euo pipefail

keep=0
check=0
pairs=5
cpus=
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --check) check=1 ;;
    --pairs) pairs=$2; shift ;;
    --cpus) cpus=$2; shift ;;
    *) inputs+=("$1") ;;
  esac
  shift
done
[ ${#inputs[@]} -gt 0 ] || inputs=(20000 study:36800)

source "$(dirname "$0")/common.sh"

pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")

# time_field FILE LABEL: a field of /usr/bin/time -v's report (elapsed time in seconds).
time_field() {
  case "$2" in
    wall) awk -F': ' '/Elapsed/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$1" ;;
    cpu) awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {printf "%.2f\n", u + s}' "$1" ;;
    peak) awk -F': ' '/Maximum resident/ {printf "%.1f\n", $2 / 1024}' "$1" ;;
  esac
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f\n", (b > 0 ? a / b : 0)}'; }
load() { cut -d' ' -f1 /proc/loadavg; }
now() { date +%s.%N; }
# The seconds a `sync` takes now.
sync_seconds() {
  local start
  start=$(now)
  sync
  awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.2f\n", b - a}'
}
plus() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f\n", a + b}'; }

# run_once N INPUT: the full run in a fresh folder; sets run_wall, run_sync, run_cpu,
# run_peak, written.
run_once() {
  local n=$1 input=$2 run="$scratch/run-$1"
  rm -rf "$run" && mkdir -p "$run"
  cp "$input" "$run/data.txt"
  sync
  if ! (cd "$run" && printf 'N\n' | /usr/bin/time -v -o "$scratch/time-$n.txt" "${pin[@]}" "$bin" \
    >"$scratch/screen-$n.txt" 2>"$scratch/stderr-$n.txt"); then
    echo "run of $n failed; see $scratch/stderr-$n.txt" >&2
    exit 1
  fi
  run_sync=$(sync_seconds)
  run_wall=$(time_field "$scratch/time-$n.txt" wall)
  run_cpu=$(time_field "$scratch/time-$n.txt" cpu)
  run_peak=$(time_field "$scratch/time-$n.txt" peak)
  written=$(find "$run" -type f ! -name data.txt -printf '%s\n' | awk '{s += $1} END {printf "%.0f\n", s}')
  [ "$keep" -eq 1 ] && [ "$pair" -eq "$pairs" ] || rm -rf "$run"
}

# floor_once N INPUT BYTES: data.txt read once, BYTES written with 1 MiB writes; sets
# floor_wall, floor_sync, floor_cpu.
floor_once() {
  local n=$1 input=$2 floor="$scratch/floor-$1"
  rm -rf "$floor" && mkdir -p "$floor"
  sync
  /usr/bin/time -v -o "$scratch/floor-time-$n.txt" "${pin[@]}" sh -c \
    'cat "$1" >/dev/null && dd if=/dev/zero of="$2/bytes" bs=1M count="$3" status=none' \
    sh "$input" "$floor" $((($3 + 1048575) / 1048576))
  floor_sync=$(sync_seconds)
  floor_wall=$(time_field "$scratch/floor-time-$n.txt" wall)
  floor_cpu=$(time_field "$scratch/floor-time-$n.txt" cpu)
  rm -rf "$floor"
}

failed=0
line() {
  printf '%-12s %4s %8s %7s %7s %7s %7s %10s %7s %7s %7s %7s %7s %5s\n' "$@"
}
line input pair input_MB wall_s sync_s cpu_s peak_MB written_MB fl_s fl_sync fl_cpu wall/fl sync/fl load
for given in "${inputs[@]}"; do
  input=$(bench_download "$given")
  n=$(basename "$given" | tr -c 'A-Za-z0-9_.\n-' '_')
  in_mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN {printf "%.1f\n", b / 1e6}')
  : >"$scratch/pairs-$n.txt"
  written=0
  # The first floor needs the run's bytes: a run that is not counted tells them.
  pair=0
  run_once "$n" "$input"
  for pair in $(seq "$pairs"); do
    if [ $((pair % 2)) -eq 1 ]; then
      run_once "$n" "$input"
      floor_once "$n" "$input" "$written"
    else
      floor_once "$n" "$input" "$written"
      run_once "$n" "$input"
    fi
    with=$(plus "$run_wall" "$run_sync")
    fwith=$(plus "$floor_wall" "$floor_sync")
    echo "$run_wall $with $run_cpu $run_peak $written $floor_wall $fwith $floor_cpu" >>"$scratch/pairs-$n.txt"
    line "$given" "$pair" "$in_mb" "$run_wall" "$with" "$run_cpu" "$run_peak" \
      "$(awk -v b="$written" 'BEGIN {printf "%.1f\n", b / 1e6}')" "$floor_wall" "$fwith" "$floor_cpu" \
      "$(ratio "$run_wall" "$floor_wall")" "$(ratio "$with" "$fwith")" "$(load)"
  done
  col() { awk -v c="$1" '{print $c}' "$scratch/pairs-$n.txt" | median; }
  wall=$(col 1) with=$(col 2) cpu=$(col 3) peak=$(col 4) written=$(col 5) fwall=$(col 6) fwith=$(col 7) fcpu=$(col 8)
  # The ratios of the medians, and (in the summary line below) the medians of the ratios.
  line "$given" med "$in_mb" "$wall" "$with" "$cpu" "$peak" "$(awk -v b="$written" 'BEGIN {printf "%.1f\n", b / 1e6}')" \
    "$fwall" "$fwith" "$fcpu" "$(ratio "$wall" "$fwall")" "$(ratio "$with" "$fwith")" "$(load)"
  wr=$(awk '{printf "%.3f\n", ($6 > 0 ? $1 / $6 : 0)}' "$scratch/pairs-$n.txt" | median)
  sr=$(awk '{printf "%.3f\n", ($7 > 0 ? $2 / $7 : 0)}' "$scratch/pairs-$n.txt" | median)
  echo "$given: median of the pairs' ratios: without sync $wr, with sync $sr (${pin[*]:-all cores})"
  if [ "$check" -eq 1 ]; then
    [ "$(echo "$peak <= 64" | bc -l)" -eq 1 ] || { echo "target missed at $given: peak $peak MB > 64 MB"; failed=1; }
    [ "$(echo "$sr <= 1.3" | bc -l)" -eq 1 ] ||
      { echo "target missed at $given: with sync $sr x the floor > 1.3"; failed=1; }
    [ "$(echo "$wr <= 2" | bc -l)" -eq 1 ] ||
      { echo "target missed at $given: without sync $wr x the floor > 2"; failed=1; }
  fi
done
exit "$failed"
