#!/usr/bin/env bash
# Our OASIS beside the OASIS KLayout writes for the same geometry (read from
# our CIF file, written at its highest compression level 10, repetitions
# searched, with CBLOCKs), in every geometry; and the export time of our
# OASIS against our CIF for the same geometry (three runs each, the best).
#
# Pictures: 50 % noise 256^2 and 1000^2, lines of glyphs ("text") 2000 x 1500
# and 2000^2 (bench/picture_tool), and with --big the 10,000^2 solid block,
# line art, text and noise of bench/merged_geometry_bench (KLayout takes
# minutes and gigabytes on the larger ones).
#
# Usage: bench/oasis_sizes.sh [--big] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
big=0
if [ "${1:-}" = --big ]; then big=1; shift; fi
build=${1:-$here/../build}
convert=$build/cli/pixoran-convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/picture_tool" bmp noise 256 256 "$work/noise256.bmp"
"$build/bench/picture_tool" bmp noise 1000 1000 "$work/noise1000.bmp"
"$build/bench/picture_tool" bmp lineart 2000 1500 "$work/text2000x1500.bmp"
"$build/bench/picture_tool" bmp lineart 2000 2000 "$work/text2000.bmp"
pictures=(noise256 noise1000 text2000x1500 text2000)
if [ "$big" = 1 ]; then
  "$build/bench/merged_geometry_bench" --write-pictures "$work"
  rm -f "$work"/*4000.bmp
  pictures+=(solid10000 lineart10000 text10000 noise10000)
fi

# The best of three runs' wall seconds.
best_time() {
  local best=
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

printf '%-14s %-10s %12s %12s %8s %9s %9s %7s\n' picture geometry "our OASIS" "KLayout" \
  "ours/KL" "CIF s" "OASIS s" "OAS/CIF"
for name in "${pictures[@]}"; do
  for geometry in boxes polygons outlines rectangles; do
    flags=(--quiet --pixel-nm 100)
    [ "$geometry" != boxes ] && flags+=("--$geometry")
    base=$work/$name-$geometry
    cif_s=$(best_time "$convert" "${flags[@]}" "$work/$name.bmp" "$base.cif")
    oas_s=$(best_time "$convert" "${flags[@]}" "$work/$name.bmp" "$base.oas")
    timeout -k 5 1800 klayout -b -r "$here/klayout_best_oasis.py" -rd source="$base.cif" \
      -rd target="$base.klayout.oas" >/dev/null
    oas=$(stat -c %s "$base.oas")
    kl=$(stat -c %s "$base.klayout.oas")
    printf '%-14s %-10s %12d %12d %8.2f %9.3f %9.3f %7.2f\n' "$name" "$geometry" "$oas" "$kl" \
      "$(echo "$oas / $kl" | bc -l)" "$cif_s" "$oas_s" "$(echo "$oas_s / $cif_s" | bc -l)"
    rm -f "$base".*
  done
done
