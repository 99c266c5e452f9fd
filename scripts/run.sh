#!/usr/bin/env bash
# Builds texcut on a fresh Debian machine and runs it: with no arguments the
# interactive tool (it needs a desktop session), with arguments texcut-cli
# with those arguments (scripts/run.sh --help).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build

build=${TEXCUT_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF \
  -DTEXCUT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
if (($# == 0)); then
  exec "$build/texcut"
fi
exec "$build/texcut-cli" "$@"
