#!/usr/bin/env bash
# Installs what the tests need (Debian packages, only those missing), builds and runs
# every test. Usage: scripts/test.sh [--sanitize | --tsan]   (--sanitize: ASan + UBSan
# build in build-sanitize; --tsan: ThreadSanitizer build in build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_packages.sh cmake g++ make pkg-config libgtest-dev libigraph-dev nlohmann-json3-dev libcsv-dev libutf8proc-dev iso-codes python3 python3-dbfread tmux gdal-bin python3-igraph python3-networkx librsvg2-bin chromium libreoffice-calc-nogui libreoffice-base-drivers time

# The page is tested in Chromium, driven by playwright-core from the npm registry (pinned in
# package-lock.json); Node.js and npm come from Debian where the machine has none.
command -v npm >/dev/null || scripts/install_packages.sh nodejs npm
npm ci --no-audit --no-fund --loglevel=error >/dev/null

build=build
flags=(-DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DWOS_SANITIZE=ON)
elif [ "${1:-}" = "--tsan" ]; then
  build=build-tsan
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DWOS_TSAN=ON)
fi
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
