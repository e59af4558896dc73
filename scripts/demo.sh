#!/usr/bin/env bash
# Installs what the build needs (Debian packages, only those missing), builds the program
# and runs its main job on the bundled sample download in a scratch folder: the import is
# not skipped (answer N), every pause answered by end of input; then writes the report of
# that run. Prints the folder, the files the run wrote and where the report is.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_packages.sh cmake g++ make pkg-config libigraph-dev nlohmann-json3-dev libcsv-dev iso-codes libutf8proc-dev python3
# The page's network view bundles npm packages (package-lock.json) at build time: the build
# runs `npm ci` itself; Node.js and npm come from Debian where the machine has none.
command -v npm >/dev/null || scripts/install_packages.sh nodejs npm

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target wos-collab >/dev/null
dir=$(mktemp -d "${TMPDIR:-/tmp}/wos-collab-demo.XXXXXX")
cp examples/data.txt "$dir/data.txt"
bin="$PWD/build/wos-collab"
cd "$dir"
status=0
printf 'N\n' | "$bin" > transcript.txt || status=$?
echo "Ran in $dir (exit status $status). Screen transcript: $dir/transcript.txt"
ls -l "$dir"
[ "$status" -eq 0 ] || exit "$status"
"$bin" report
echo "Report: $dir/report/index.html"
