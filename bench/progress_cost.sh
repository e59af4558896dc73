#!/usr/bin/env bash
# What the progress line costs a full run (import and analysis) on a generated download.
#
#   bench/progress_cost.sh [--base BINARY] [--runs N] [--callgrind] [RECORDS]   (default 100000, 3 runs)
#
# "with": the program on a terminal (a pty made by script(1), 25 x 80), so the progress
# line is drawn. "without": by default the same program without any terminal (no progress;
# the screens go to a transcript instead); with --base, BINARY (a build without progress)
# on the same terminal, so the two differ by the progress line alone. The runs alternate
# (with, without, with, ...) and the medians of wall, user and system seconds are printed
# with the difference. --callgrind instead counts instructions (valgrind), one run each:
# exact, but the run is ~50x slower, so the clock-driven drawing happens ~50x as often per
# record as natively; the figure is an upper bound.
#
# Inputs come from ../shared/tools/wosgen.py and are kept in $WOS_BENCH_DIR (default
# /tmp/wos-bench); each run gets a fresh folder that is removed afterwards. The program is
# $WOS_BINARY, or build-bench/wos-collab built here.
set -euo pipefail

base=""
runs=3
callgrind=0
records=100000
while [ $# -gt 0 ]; do
  case "$1" in
    --base) base=$2; shift ;;
    --runs) runs=$2; shift ;;
    --callgrind) callgrind=1 ;;
    *) records=$1 ;;
  esac
  shift
done

source "$(dirname "$0")/common.sh"
command -v script >/dev/null || { echo "script(1) missing: apt-get install bsdutils" >&2; exit 2; }
[ "$callgrind" -eq 0 ] || command -v valgrind >/dev/null || { echo "valgrind missing" >&2; exit 2; }
input=$(bench_input "$records")
printf 'N\n' > "$scratch/keys"

# run LABEL BINARY TTY(0/1) [WRAPPER...]: one full run in a fresh folder; prints
# "wall user sys" (or the instruction count under callgrind).
run() {
  local label=$1 program=$2 tty=$3
  shift 3
  local dir="$scratch/progress-$label"
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$input" "$dir/data.txt"
  sync
  local measure=(/usr/bin/time -f "%e %U %S" -o "$scratch/time-$label")
  if [ "$callgrind" -eq 1 ]; then
    measure=(valgrind -q --tool=callgrind --callgrind-out-file="$scratch/callgrind-$label")
  fi
  local command
  command="cd $(printf '%q' "$dir") && $(printf '%q ' "${measure[@]}" "$program") < $(printf '%q' "$scratch/keys")"
  if [ "$tty" -eq 1 ]; then
    script -qfec "$command" /dev/null >/dev/null
  else
    bash -c "$command" >/dev/null 2>&1
  fi
  rm -rf "$dir"
  if [ "$callgrind" -eq 1 ]; then
    awk '/^totals:/ {print $2}' "$scratch/callgrind-$label"
    rm -f "$scratch/callgrind-$label"
  else
    cat "$scratch/time-$label"
  fi
}

without() {
  if [ -n "$base" ]; then run without "$base" 1; else run without "$bin" 0; fi
}

if [ "$callgrind" -eq 1 ]; then
  with_i=$(run with "$bin" 1)
  without_i=$(without)
  printf 'instructions with progress %s, without %s: %+.3f%%\n' "$with_i" "$without_i" \
    "$(echo "($with_i - $without_i) * 100 / $without_i" | bc -l)"
  exit 0
fi

: > "$scratch/progress-with.txt"
: > "$scratch/progress-without.txt"
for i in $(seq "$runs"); do
  run with "$bin" 1 >> "$scratch/progress-with.txt"
  without >> "$scratch/progress-without.txt"
  echo "run $i: with $(tail -1 "$scratch/progress-with.txt"), without $(tail -1 "$scratch/progress-without.txt") (wall user sys)"
done
printf '%-8s %8s %8s %8s\n' "" wall_s user_s sys_s
for which in with without; do
  f="$scratch/progress-$which.txt"
  printf '%-8s %8s %8s %8s\n' "$which" "$(cut -d' ' -f1 "$f" | median)" "$(cut -d' ' -f2 "$f" | median)" \
    "$(cut -d' ' -f3 "$f" | median)"
done
w=$(cut -d' ' -f2 "$scratch/progress-with.txt" | median)
wo=$(cut -d' ' -f2 "$scratch/progress-without.txt" | median)
printf 'user CPU, with against without: %+.2f%%\n' "$(echo "($w - $wo) * 100 / $wo" | bc -l)"
