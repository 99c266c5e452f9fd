#!/usr/bin/env bash
# Builds texcut with its tests on a fresh Debian machine and runs every test
# twice: in the normal build, and in a build with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer. Then every fuzz target runs
# briefly (FUZZ_SECONDS each, 30 by default; 0 skips them).
# Exits non-zero when anything fails; each part ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage says when it starts and how long it took, so that a slow CI run
# shows where its time went.
stage_start=$SECONDS
stage() {
  echo "== $* == (at $(date -u +%T))"
  stage_start=$SECONDS
}
stage_done() {
  echo "-- $1: $((SECONDS - stage_start)) s (total $SECONDS s)"
}

stage "packages"
scripts/install-deps.sh test
stage_done packages

build=${TEXCUT_BUILD_DIR:-build}
jobs=$(nproc)
status=0

# On CI, which builds from nothing and debugs nothing, the normal build has
# line tables only: the same code as -g (debug information changes none of
# it) at about a third less compile time. A developer's build/ keeps its
# settings.
ci_flags=()
if [[ -n "${CI:-}" ]]; then
  ci_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
fi

stage "normal build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ci_flags[@]}" >/dev/null
cmake --build "$build" -j"$jobs"
stage_done "normal build"
stage "normal tests"
(cd "$build" && ctest --output-on-failure -j"$jobs") || status=1
stage_done "normal tests"

stage "sanitizer build (ASan, UBSan, LSan)"
cmake -S . -B "$build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEXCUT_SANITIZE=ON \
  -DTEXCUT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build-asan" -j"$jobs"
stage_done "sanitizer build"
stage "sanitizer tests"
(
  # Leaks of system libraries that texcut cannot free (see the file).
  export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
  cd "$build-asan"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --output-on-failure -j"$jobs"
) || status=1
stage_done "sanitizer tests"

if [[ "${FUZZ_SECONDS:-30}" != 0 && -x fuzz/run.sh ]]; then
  stage "fuzzing, ${FUZZ_SECONDS:-30} s per target"
  fuzz/run.sh "${FUZZ_SECONDS:-30}" || status=1
  stage_done fuzzing
fi
exit $status
