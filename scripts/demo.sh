#!/usr/bin/env bash
# Builds the program and runs its main job on the bundled sample download in a scratch
# folder: the import is not skipped (answer N), every pause answered by end of input.
# Prints the folder and the files the run wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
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
exit "$status"
