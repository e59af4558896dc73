#!/usr/bin/env bash
# Full runs (import and analysis) on generated downloads, against the I/O floor: the time
# the machine takes to read data.txt once and write the same number of bytes as the run
# with 1 MiB writes.
#
#   bench/full_run.sh [--keep] [--check] [--sync] [--pairs N] [RECORDS ...]   (default: 20000 100000)
#
# Inputs come from ../shared/tools/wosgen.py (--records N --seed 1) and are kept in the
# scratch folder ($WOS_BENCH_DIR, default /tmp/wos-bench) for later runs. The program is
# $WOS_BINARY, or build-bench/wos-collab built here. Check `df -h` first: a run writes about
# 95 KB per record (a 300,000-record run about 28 GB); its files are deleted before the
# floor writes as many bytes.
#
# For each size the script measures N pairs (default 3), interleaved: a full run in a fresh
# folder, then the floor (`cat data.txt` and `dd bs=1M` of the bytes the run wrote), each
# under /usr/bin/time -v after a `sync`, so neither pays for the other's dirty pages. It
# prints every pair and then the medians: wall seconds, CPU seconds (user + system), peak
# memory of the run, bytes written, and the run's wall and CPU time as multiples of the
# floor's. The machine's load average is printed with each pair: other work on the machine
# makes wall times noisy, CPU times less so.
#
# With --sync both timings end with a `sync`: they then count the time until the bytes are
# on the disk, not only in the page cache. Without it, on a machine whose page cache takes
# all the bytes written, the floor is a memory copy (about 0.3 s for 1.9 GB) and the
# ratio mostly measures the run's own CPU time; with it, the disk's pace is in both.
#
# With --keep the last run's folder stays in the scratch folder. --check exits 1 unless
# every size meets the targets: peak memory at most 64 MB, and the median wall time of the
# run at most 1.5 times the floor's.
set -euo pipefail

keep=0
check=0
sync_after=0
pairs=3
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --check) check=1 ;;
    --sync) sync_after=1 ;;
    --pairs) pairs=$2; shift ;;
    *) sizes+=("$1") ;;
  esac
  shift
done
[ ${#sizes[@]} -gt 0 ] || sizes=(20000 100000)

source "$(dirname "$0")/common.sh"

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

failed=0
printf '%-8s %4s %8s %7s %7s %8s %10s %8s %7s %7s %7s %5s\n' records pair input_MB wall_s cpu_s peak_MB written_MB \
  floor_s f_cpu_s wall/fl cpu/fl load
for n in "${sizes[@]}"; do
  input=$(bench_input "$n")
  in_mb=$(echo "$(stat -c %s "$input") / 1000000" | bc -l)
  run="$scratch/run-$n"
  floor="$scratch/floor-$n"
  : >"$scratch/pairs-$n.txt"
  for pair in $(seq "$pairs"); do
    # The run, in a fresh folder.
    rm -rf "$run" "$floor" && mkdir -p "$run" "$floor"
    cp "$input" "$run/data.txt"
    sync
    if ! (cd "$run" && printf 'N\n' | /usr/bin/time -v -o "$scratch/time-$n.txt" sh -c \
      '"$1"; status=$?; [ "$2" -eq 0 ] || sync; exit $status' sh "$bin" "$sync_after" >"$scratch/screen-$n.txt" \
      2>"$scratch/stderr-$n.txt"); then
      echo "run of $n records failed; see $scratch/stderr-$n.txt" >&2
      exit 1
    fi
    written=$(find "$run" -type f ! -name data.txt -printf '%s\n' | awk '{s += $1} END {printf "%.0f\n", s}')
    [ "$keep" -eq 1 ] && [ "$pair" -eq "$pairs" ] || rm -rf "$run"
    sync
    # The floor: data.txt read once, the same bytes written with 1 MiB writes.
    /usr/bin/time -v -o "$scratch/floor-time-$n.txt" sh -c \
      'cat "$1" >/dev/null && dd if=/dev/zero of="$2/bytes" bs=1M count="$3" status=none && { [ "$4" -eq 0 ] || sync; }' \
      sh "$input" "$floor" $(((written + 1048575) / 1048576)) "$sync_after"
    rm -rf "$floor"
    sync
    wall=$(time_field "$scratch/time-$n.txt" wall)
    cpu=$(time_field "$scratch/time-$n.txt" cpu)
    peak=$(time_field "$scratch/time-$n.txt" peak)
    fwall=$(time_field "$scratch/floor-time-$n.txt" wall)
    fcpu=$(time_field "$scratch/floor-time-$n.txt" cpu)
    echo "$wall $cpu $peak $written $fwall $fcpu" >>"$scratch/pairs-$n.txt"
    printf '%-8s %4s %8.1f %7.2f %7.2f %8s %10.1f %8.2f %7.2f %7.2f %7.2f %5s\n' "$n" "$pair" "$in_mb" "$wall" "$cpu" \
      "$peak" "$(echo "$written / 1000000" | bc -l)" "$fwall" "$fcpu" "$(ratio "$wall" "$fwall")" "$(ratio "$cpu" "$fcpu")" \
      "$(load)"
  done
  col() { awk -v c="$1" '{print $c}' "$scratch/pairs-$n.txt" | median; }
  wall=$(col 1) cpu=$(col 2) peak=$(col 3) written=$(col 4) fwall=$(col 5) fcpu=$(col 6)
  printf '%-8s %4s %8.1f %7.2f %7.2f %8s %10.1f %8.2f %7.2f %7.2f %7.2f %5s\n' "$n" med "$in_mb" "$wall" "$cpu" "$peak" \
    "$(echo "$written / 1000000" | bc -l)" "$fwall" "$fcpu" "$(ratio "$wall" "$fwall")" "$(ratio "$cpu" "$fcpu")" "$(load)"
  if [ "$check" -eq 1 ]; then
    [ "$(echo "$peak <= 64" | bc -l)" -eq 1 ] || { echo "target missed at $n: peak $peak MB > 64 MB"; failed=1; }
    [ "$(echo "$wall <= 1.5 * $fwall" | bc -l)" -eq 1 ] ||
      { echo "target missed at $n: wall $wall s > 1.5 x floor $fwall s"; failed=1; }
  fi
done
exit "$failed"
