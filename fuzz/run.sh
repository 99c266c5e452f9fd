#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS.
#   fuzz/run.sh SECONDS [TARGET...]      (all targets when none is named)
# Seeds come from the public test images and the project's fixtures; each
# target's working corpus under build-fuzz/corpus/ grows from run to run.
# Crash, leak, timeout and out-of-memory inputs go to build-fuzz/findings/.
# Exits non-zero when any target found something. FUZZ_JOBS targets run at
# once (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SECONDS_EACH=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
ALL=(fuzz_tga fuzz_tiff fuzz_png fuzz_jpeg fuzz_bitmap fuzz_icon fuzz_load_picture fuzz_jpeg_region
     fuzz_heif fuzz_avif fuzz_webp fuzz_jxl fuzz_exif fuzz_icc fuzz_corner_file fuzz_job_list)
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=("${ALL[@]}")
JOBS=${FUZZ_JOBS:-$(nproc)}
BUILD=$ROOT/build-fuzz
SHARED=${TEXCUT_TESTIMAGES:-$ROOT/../shared/testimages}
FIXTURES=$ROOT/tests/fixtures
# Known leaks of system libraries (see the file) are not findings.
export LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

need=()
command -v clang++-14 >/dev/null || need+=(clang-14)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get install -y "${need[@]}"
fi

# Two runs at once share the build folder: one builds, the other waits.
mkdir -p "$BUILD"
build_start=$SECONDS
(
  flock 9
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DTEXCUT_FUZZ=ON \
    -DTEXCUT_BUILD_TESTS=OFF -DTEXCUT_BUILD_BENCH=OFF >/dev/null
  # Quiet when it builds; the compiler's words when it does not.
  if ! cmake --build "$BUILD" --target "${TARGETS[@]}" >"$BUILD/build.log" 2>&1; then
    tail -n 40 "$BUILD/build.log" >&2
    echo "fuzz/run.sh: the fuzz targets did not build (all of it in $BUILD/build.log)" >&2
    exit 1
  fi
) 9>"$BUILD/.build.lock"
echo "fuzz targets built in $((SECONDS - build_start)) s; running $JOBS at a time"

# Files with these name endings seed each target (small ones only).
patterns() {
  case $1 in
    fuzz_tga) echo '*.tga' ;;
    fuzz_tiff) echo '*.tif *.tiff' ;;
    fuzz_png) echo '*.png' ;;
    fuzz_jpeg | fuzz_jpeg_region) echo '*.jpg *.jpeg' ;;
    fuzz_bitmap) echo '*.bmp' ;;
    fuzz_icon) echo '*.ico *.cur' ;;
    fuzz_heif) echo '*.heic *.heif' ;;
    fuzz_avif) echo '*.avif' ;;
    fuzz_webp) echo '*.webp' ;;
    fuzz_jxl) echo '*.jxl' ;;
    fuzz_exif) echo '*.jpg *.jpeg *.png *.webp *.heic *.tif *.tiff' ;;
    fuzz_icc) echo '*.icc' ;;
    fuzz_corner_file) echo '*.texcut.json' ;;
    fuzz_job_list) echo '*.jsonl *.texcut.json' ;;
    fuzz_load_picture) echo '*.tga *.tif *.tiff *.png *.jpg *.jpeg *.bmp *.ico *.cur *.heic *.avif *.webp *.jxl' ;;
  esac
}
max_len() {
  case $1 in
    fuzz_tga) echo 32768 ;;
    *) echo 65536 ;;
  esac
}

make_seeds() {
  local target=$1 dir=$BUILD/seeds/$1 args=() p
  rm -rf "$dir"
  mkdir -p "$dir"
  for p in $(patterns "$target"); do args+=(-o -iname "$p"); done
  # Every input that ever tripped a target seeds it again.
  [ -d "$FIXTURES/fuzz" ] && args+=(-o -name "${target#fuzz_}-*")
  [ "$target" = fuzz_load_picture ] && args+=(-o -path "$FIXTURES/fuzz/*")
  find "$SHARED" "$FIXTURES" -type f -size -65k \( -false "${args[@]}" \) \
    -exec sh -c 'for f; do cp "$f" "$0/$(echo "${f#/}" | tr / _)"; done' "$dir" {} +
  ls "$dir" | wc -l
}

run_one() {
  local target=$1 log=$BUILD/logs/$1.log seeds
  mkdir -p "$BUILD/corpus/$target" "$BUILD/findings/$target" "$BUILD/logs" "$BUILD/stats"
  seeds=$(make_seeds "$target")
  local status=0 start
  start=$(date +%s)
  # Standard output closed: the TIFF probe prints a line per file.
  "$BUILD/fuzz/$target" "$BUILD/corpus/$target" "$BUILD/seeds/$target" \
    -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 -max_len="$(max_len "$target")" \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$BUILD/findings/$target/" \
    >"$log" 2>&1 || status=$?
  local execs time_s found
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time_s=$(($(date +%s) - start))
  found=$(find "$BUILD/findings/$target" -type f -newer "$log.start" | wc -l)
  printf '%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$seeds" "${execs:-0}" \
    "$time_s" "$found" >>"$BUILD/stats/$target.tsv"
  printf '%-18s seeds %4s  executions %10s  corpus %5s  exit %d  findings %d\n' "$target" \
    "$seeds" "${execs:-?}" "$(ls "$BUILD/corpus/$target" | wc -l)" "$status" "$found"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 | sed 's/^/    /'
    find "$BUILD/findings/$target" -type f -newer "$log.start" | sed 's/^/    artifact: /'
    return 1
  fi
}

failed=0
pids=()
for target in "${TARGETS[@]}"; do
  mkdir -p "$BUILD/logs"
  touch "$BUILD/logs/$target.log.start"
  run_one "$target" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$JOBS" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
