#!/usr/bin/env bash
# Two builds of the program, run after each other on the same inputs: is the new one
# slower anywhere?
#
#   bench/ab_runs.sh [--pairs N] [--cpus LIST] OLD_BINARY NEW_BINARY [INPUT ...]
#
# An INPUT is as for bench/full_run.sh (a number of records, study:N or a file; default
# 20000 study:36800). For each input, N pairs (default 6) of full runs (answering N), each
# in a fresh folder after a `sync`, the old build first in odd pairs and the new one first
# in even ones, each timed until it ends and until a `sync` after it ends. Prints every run
# and then, per build, the median and the mean of both times and the peak memory; --cpus
# runs both under `taskset -c LIST` (0,1 for a machine of two cores).
set -euo pipefail

pairs=6
cpus=
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=$2; shift ;;
    --cpus) cpus=$2; shift ;;
    *) args+=("$1") ;;
  esac
  shift
done
[ ${#args[@]} -ge 2 ] || { sed -n '4,5p' "$0" >&2; exit 2; }
old=$(realpath "${args[0]}")
new=$(realpath "${args[1]}")
inputs=("${args[@]:2}")
[ ${#inputs[@]} -gt 0 ] || inputs=(20000 study:36800)

# The inputs are made with the new build (study:N merges with it).
WOS_BINARY=$new
source "$(dirname "$0")/common.sh"

pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
now() { date +%s.%N; }

# one BINARY INPUT: prints "wall with_sync peak_MB" of a full run in a fresh folder.
one() {
  local run="$scratch/ab-run" start end
  rm -rf "$run" && mkdir -p "$run"
  cp "$2" "$run/data.txt"
  sync
  start=$(now)
  (cd "$run" && printf 'N\n' | /usr/bin/time -f '%M' -o "$scratch/ab-time.txt" "${pin[@]}" "$1" \
    >/dev/null 2>"$scratch/ab-stderr.txt") || { echo "a run of $1 failed; see $scratch/ab-stderr.txt" >&2; exit 1; }
  end=$(now)
  sync
  awk -v a="$start" -v b="$end" -v c="$(now)" -v m="$(tail -1 "$scratch/ab-time.txt")" \
    'BEGIN {printf "%.2f %.2f %.1f\n", b - a, c - a, m / 1024}'
  rm -rf "$run"
}

printf '%-14s %4s %-4s %7s %7s %7s %5s\n' input pair run wall_s sync_s peak_MB load
for given in "${inputs[@]}"; do
  input=$(bench_download "$given")
  : >"$scratch/ab-old.txt"
  : >"$scratch/ab-new.txt"
  for pair in $(seq "$pairs"); do
    order=(old new)
    [ $((pair % 2)) -eq 1 ] || order=(new old)
    for which in "${order[@]}"; do
      if [ "$which" = old ]; then b=$old; else b=$new; fi
      result=$(one "$b" "$input")
      echo "$result" >>"$scratch/ab-$which.txt"
      # shellcheck disable=SC2086
      printf '%-14s %4s %-4s %7s %7s %7s %5s\n' "$given" "$pair" "$which" $result "$(cut -d' ' -f1 /proc/loadavg)"
    done
  done
  for which in old new; do
    f="$scratch/ab-$which.txt"
    printf '%-14s %-4s median %s s until the end, %s s until on disk; mean %s s, %s s; peak %s MB\n' \
      "$given" "$which" "$(cut -d' ' -f1 "$f" | median)" "$(cut -d' ' -f2 "$f" | median)" \
      "$(awk '{s += $1} END {printf "%.2f", s / NR}' "$f")" "$(awk '{s += $2} END {printf "%.2f", s / NR}' "$f")" \
      "$(cut -d' ' -f3 "$f" | sort -g | tail -1)"
  done
done
