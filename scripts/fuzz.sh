#!/usr/bin/env bash
# Runs the fuzz targets with libFuzzer: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  time per target (default 60)
#   TARGET   load_bmp load_gif load_png load_jpeg load_tiff load_ico str_to_int
#            tracer (default: all of them, one after the other)
# Builds the clang fuzz configuration in build-fuzz (PIXORAN_FUZZ=ON) first
# (another folder with PIXORAN_FUZZ_BUILD).
# Each target starts from its seeds and regression files (tests/data/fuzz/<target>/)
# and, for the readers, the test pictures of its kind (tests/data/<kind>/); new
# inputs it finds go to build-fuzz/corpus/<target>/, and any input that makes
# it fail is saved as build-fuzz/findings/<target>/crash-* (or leak-, oom-,
# timeout-). Copy such a file to tests/data/fuzz/<target>/regressions/ once the
# fault is fixed, so that every test run replays it.
# PIXORAN_FUZZ_SEED=N fixes libFuzzer's seed (the test command uses 1).
# PIXORAN_FUZZ_KEEP_GOING=1 goes on after a fault (libFuzzer's fork mode,
# one worker), for long runs while known faults wait for their fix.
# Exit status 1 when some target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
all=(load_bmp load_gif load_png load_jpeg load_tiff load_ico str_to_int tracer)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
build=${PIXORAN_FUZZ_BUILD:-build-fuzz}

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXORAN_FUZZ=ON >/dev/null
fi
# PIXORAN_FUZZ_NO_BUILD=1 runs the programs as built (e.g. several runs at once).
if [ -z "${PIXORAN_FUZZ_NO_BUILD:-}" ]; then
  cmake --build "$build" -j"${PIXORAN_FUZZ_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz-}" >/dev/null
fi

# PIXORAN_FUZZ_SEED=N fixes libFuzzer's random seed, so that a short run
# tries the same inputs every time (the test command's runs).
seed=()
if [ -n "${PIXORAN_FUZZ_SEED:-}" ]; then seed=(-seed="$PIXORAN_FUZZ_SEED"); fi
keep_going=()
if [ -n "${PIXORAN_FUZZ_KEEP_GOING:-}" ]; then
  keep_going=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi

failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  inputs=()
  folders=("tests/data/fuzz/$target/seeds" "tests/data/fuzz/$target/regressions")
  [ "$target" != "${target#load_}" ] && folders+=("tests/data/${target#load_}")
  for folder in "${folders[@]}"; do
    if [ -d "$folder" ]; then inputs+=("$folder"); fi
  done
  stamp="$build/fuzz-$target.start"
  touch "$stamp"
  echo "== $target for ${seconds}s"
  # The first folder receives the new inputs; the others are only read.
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/tests/fuzz/fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=512 -max_len=32768 \
      -print_final_stats=1 "${seed[@]}" "${keep_going[@]}" -artifact_prefix="$findings/" "$corpus" "${inputs[@]}" \
      2> "$build/fuzz-$target.log"; then
    echo "   FAULT: see $build/fuzz-$target.log and $findings/"
    failed=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+: cov' "$build/fuzz-$target.log" | tail -2 | sed 's/^/   /' || true
  new=$(find "$findings" -type f -newer "$stamp" -printf '%f ')
  if [ -n "$new" ]; then
    echo "   findings: $new"
    failed=1
  fi
done
exit $failed
