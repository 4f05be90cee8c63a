#!/usr/bin/env bash
# Builds Pixoran and runs it: the window when a display is available and the
# window is part of this build, otherwise the converter on the example picture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only the programs this script runs: the tests are scripts/test.sh's.
targets=(pixoran-convert)
# (grep reads the whole list: with -q it would stop early and, under pipefail,
# fail the pipeline.)
if cmake --build build --target help | grep -x '\.\.\. pixoran' >/dev/null; then targets+=(pixoran); fi
cmake --build build -j"$(nproc)" --target "${targets[@]}"

if { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && [ -x build/app/pixoran ]; then
  exec build/app/pixoran "$@"
fi

mkdir -p out
build/cli/pixoran-convert --pixel-size 10 examples/chip.bmp out/chip.cif
echo "The CIF file is $(pwd)/out/chip.cif (no display, so the converter ran instead of the window)."
