#!/usr/bin/env bash
# Converts a very large picture in both modes and reports time and peak memory
# per pixel: bench/big_picture.sh [BUILD_DIR] [SIZE]
# (default build, 20000 × 20000 = 400 megapixels).
#
# The converter streams the picture's rows through the threshold into the
# export: box mode holds a few rows whatever the size, polygon mode the mask
# (1 byte per pixel). The run fails (exit status 1) when the peak exceeds that
# by more than PIXORAN_BIG_SLACK_MIB (default 64 MiB), e.g. because a reader
# or the export holds a copy of the picture. (With --preview the converter
# takes the window's way and holds the whole picture, 3 bytes per pixel.)
set -euo pipefail
build=${1:-build}
size=${2:-20000}
slack_mib=${PIXORAN_BIG_SLACK_MIB:-64}
work=$(mktemp -d /tmp/pixoran-big.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "$0")/make_big_picture.py" "$size" "$size" "$work/big.bmp"
pixels=$((size * size))
failed=0
for mode in boxes polygons; do
  flags=(--quiet --threshold 127 --pixel-size 1)
  bytes_per_pixel=0
  if [ "$mode" = polygons ]; then
    flags+=(--polygons --max-nodes 30000)
    bytes_per_pixel=1
  fi
  /usr/bin/time -v "$build/cli/pixoran-convert" "${flags[@]}" "$work/big.bmp" "$work/big.cif" 2> "$work/time.txt"
  peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  cif_mb=$(( $(stat -c %s "$work/big.cif") / 1000000 ))
  awk -v m="$mode" -v k="$peak_kib" -v p="$pixels" -v e="$elapsed" -v c="$cif_mb" -v b="$bytes_per_pixel" \
    'BEGIN { printf "%-8s %dx%d: %s wall, peak %.0f MiB = %.2f bytes/pixel (%d bytes/pixel + %.1f MiB), CIF %d MB\n",
             m, sqrt(p), sqrt(p), e, k/1024, k*1024/p, b, (k*1024 - b*p)/1048576, c }'
  if [ $(( peak_kib * 1024 )) -gt $(( bytes_per_pixel * pixels + slack_mib * 1048576 )) ]; then
    echo "   over $bytes_per_pixel bytes/pixel + $slack_mib MiB"
    failed=1
  fi
  rm -f "$work/big.cif"
done
exit $failed
