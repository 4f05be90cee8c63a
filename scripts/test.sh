#!/usr/bin/env bash
# Checks the formatting, builds Pixoran twice (optimised, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test in both
# builds, then replays and briefly runs every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Formatting first: a badly formatted change fails at once with the file list.
scripts/check-format.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPIXORAN_WERROR=ON -DPIXORAN_INSTALL_LIBRARIES=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Line tables are all a sanitizer's report needs of the debug information,
# and a fraction of full debug information to compile and link. The Python
# module, glue over the libraries this build checks, is tested in the
# optimised build only: under the sanitizers its interpreter alone took a
# minute.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPIXORAN_SANITIZE=ON -DPIXORAN_WERROR=ON \
  -DPIXORAN_BUILD_PYTHON=OFF -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build build-asan -j"$jobs"
# The independent reader's read-backs (label "oracle") judge what the files
# say, which the optimised build has just done; under the sanitizers they
# would spend minutes repeating it on code the other tests run too.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE oracle

# Fuzz stage: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (the window and the unit tests are not part of this build). Every fuzz target
# replays its seeds and regression files, then fuzzes for a few seconds so that
# regressions show; with a fixed seed, so that the command gives the same result
# every time rather than now and then an input no run found before. Longer
# runs: scripts/fuzz.sh SECONDS [TARGET...].
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXORAN_FUZZ=ON -DPIXORAN_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
ctest --test-dir build-fuzz --output-on-failure -j"$jobs"
PIXORAN_FUZZ_NO_BUILD=1 PIXORAN_FUZZ_SEED="${PIXORAN_FUZZ_SEED:-1}" scripts/fuzz.sh "${PIXORAN_FUZZ_SECONDS:-5}"
