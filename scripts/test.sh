#!/usr/bin/env bash
# Builds texcut with its tests on a fresh Debian machine and runs every test.
# Exits non-zero when anything fails; the last line is CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

build=${TEXCUT_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
