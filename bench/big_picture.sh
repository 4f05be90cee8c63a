#!/usr/bin/env bash
# Converts a very large picture in both modes and reports time and peak memory
# per pixel: bench/big_picture.sh [BUILD_DIR] [SIZE]
# (default build, 20000 × 20000 = 400 megapixels).
set -euo pipefail
build=${1:-build}
size=${2:-20000}
work=$(mktemp -d /tmp/pixoran-big.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "$0")/make_big_picture.py" "$size" "$size" "$work/big.bmp"
pixels=$((size * size))
for mode in boxes polygons; do
  flags=(--quiet --threshold 127 --pixel-size 1)
  [ "$mode" = polygons ] && flags+=(--polygons --max-nodes 30000)
  /usr/bin/time -v "$build/cli/pixoran-convert" "${flags[@]}" "$work/big.bmp" "$work/big.cif" 2> "$work/time.txt"
  peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  cif_mb=$(( $(stat -c %s "$work/big.cif") / 1000000 ))
  awk -v m="$mode" -v k="$peak_kib" -v p="$pixels" -v e="$elapsed" -v c="$cif_mb" \
    'BEGIN { printf "%-8s %dx%d: %s wall, peak %.0f MiB = %.2f bytes/pixel, CIF %d MB\n", m, sqrt(p), sqrt(p), e, k/1024, k*1024/p, c }'
done
