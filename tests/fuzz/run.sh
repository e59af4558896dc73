#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and UBSan) and runs each
# for a bounded time: the import on arbitrary data.txt bytes and the tables of an earlier
# run (tests/fuzz), the table store's own table-opening target (tests/tablestore), the
# readers of tab-delimited and Scopus CSV exports and the whole merge (tests/fuzz). Crashes are kept in tests/fuzz/crashes/<target>/; turn each into a
# regression test (tests/<subsystem>) and keep the input in tests/fixtures.
#
#   tests/fuzz/run.sh [SECONDS]        (default 60 per target)
#   WOS_FUZZ_BUILD=dir                 (build folder, default build-fuzz)
# Needs: clang and libclang-rt-dev (Debian), which ship libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
seconds=${1:-60}
build=${WOS_FUZZ_BUILD:-build-fuzz}

command -v clang++ >/dev/null || { echo "clang++ is not installed (apt-get install clang libclang-rt-dev)"; exit 2; }
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWOS_TESTS=OFF \
  -DWOS_SANITIZE=ON -DWOS_FUZZ=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
targets=(import_fuzz tables_fuzz fuzz_table_open tab_delimited_fuzz scopus_csv_fuzz merge_fuzz)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/wos-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Seeds: the sample and the awkward forms for the import; for the tables, the files of a
# full run of the sample, each behind its case byte (see tables_fuzz.cpp).
mkdir -p "$work/import" "$work/tables" "$work/table_open" "$work/run" "$work/tab_delimited" "$work/scopus_csv" \
  "$work/merge"
# The export readers: the fixtures and the real samples (../shared/samples, where it is),
# each behind its piece-size byte; the merge: downloads behind their two cut bytes.
samples=../shared/samples
for f in tests/fixtures/download/tab_delimited.txt tests/fixtures/download/utf16_tab_delimited.txt \
         "$samples"/wos-tab-delimited-*.txt; do
  if [ -f "$f" ]; then { printf '\x07'; head -c 60000 "$f"; } > "$work/tab_delimited/$(basename "$f")"; fi
done
for f in tests/fixtures/download/scopus.csv "$samples"/scopus-*.csv; do
  if [ -f "$f" ]; then { printf '\x85'; head -c 60000 "$f"; } > "$work/scopus_csv/$(basename "$f")"; fi
done
{ printf '\x40\x00'; head -c 60000 examples/data.txt; } > "$work/merge/sample"
{ printf '\x10\x00'; head -c 30000 tests/fixtures/import/wosgen_edge.txt; } > "$work/merge/edge"
{ printf '\x00\x00'; cat tests/fixtures/download/scopus.csv; } > "$work/merge/scopus"
cp tests/fixtures/tablestore/fuzz_seeds/* "$work/table_open/" 2>/dev/null || true
head -c 60000 examples/data.txt > "$work/import/sample"
head -c 60000 tests/fixtures/import/wosgen_edge.txt > "$work/import/edge"
cp examples/data.txt "$work/run/data.txt"
if [ -x build/wos-collab ] || [ -n "${WOS_BINARY:-}" ]; then
  (cd "$work/run" && printf 'N\n' | "${WOS_BINARY:-$repo/build/wos-collab}" >/dev/null 2>&1) || true
fi
for f in "$work"/run/*.dbf; do
  [ -f "$f" ] || continue
  { printf '\x00'; head -c 50000 "$f"; } > "$work/tables/t0-$(basename "$f")"
done
if [ -f "$work/run/au.ntx" ]; then { printf '\x02'; cat "$work/run/au.ntx"; } > "$work/tables/t2-au.ntx"; fi
if [ -f "$work/run/cs.dbf" ]; then { printf '\x03'; cat "$work/run/cs.dbf"; } > "$work/tables/t3-cs.dbf"; fi
if [ -f "$work/run/core.dbf" ]; then
  python3 - "$work/run" "$work/tables/t1-core" <<'PY'
import sys, struct
run, out = sys.argv[1], sys.argv[2]
dbf = open(run + "/core.dbf", "rb").read()
# the header and the first two records, and the memo file's first 16 KiB
hl, rl = struct.unpack_from("<HH", dbf, 8)
dbf = dbf[:hl] + dbf[hl:hl + 2 * rl]
dbf = dbf[:4] + struct.pack("<I", 2) + dbf[8:]
dbt = open(run + "/core.dbt", "rb").read()[:16384]
open(out, "wb").write(b"\x01" + struct.pack("<H", len(dbf)) + dbf + dbt)
PY
fi

status=0
for target in "${targets[@]}"; do
  corpus="$work/${target%_fuzz}"
  [ "$target" = fuzz_table_open ] && corpus="$work/table_open"
  exe=$(find "$repo/$build" -type f -name "$target" -perm -u+x | head -1)
  crashes="$repo/tests/fuzz/crashes/$target"
  mkdir -p "$crashes"
  echo "== $target for ${seconds}s"
  if ! (cd "$work" && TMPDIR="$work" "$exe" "$corpus" \
        -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=30 \
        -artifact_prefix="$crashes/" -print_final_stats=1 2>&1 | tail -25); then
    status=1
  fi
  rmdir "$crashes" "$repo/tests/fuzz/crashes" 2>/dev/null || true
done
exit $status
