#!/usr/bin/env bash
# Halftone dots of a photograph, flat and by reference (--hierarchy): file
# sizes and export times.
#   bench/halftone_sizes.sh [BUILD_DIR] [RUNS] [WIDTH] [HEIGHT]
# (default build, 3 runs, 6000 x 4000 = 24 megapixels; cells of 4 pixels of
# 100 nm, square and round dots).
#
# Sizes: GDSII by reference against flat (targets: round dots at most 25 %,
# square dots at most 100 %); our OASIS, flat and by reference, against
# KLayout's own OASIS of the same geometry (read from our flat OASIS,
# written at compression level 10 with repetitions searched and CBLOCKs;
# target: ours no larger). Skipped without klayout.
#
# Times: each export's least user + system CPU seconds of RUNS runs, with
# the wall seconds of that run and the range of walls, against box mode
# (the same photograph at threshold 127, GDSII) measured in the same loop;
# target: halftone at most 2 x box mode.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-3}
width=${3:-6000}
height=${4:-4000}
convert=$build/cli/pixoran-convert
work=$(mktemp -d /tmp/pixoran-halftone.XXXXXX)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=0

"$build/bench/picture_tool" jpeg "$width" "$height" "$work/photo.jpg"
common=(-q --pixel-nm 100 "$work/photo.jpg")

size() { stat -c %s "$1"; }

# name -> "cpu wall minwall maxwall", runs interleaved so that every export
# sees the same load.
declare -A best
declare -A walls
variants=(box square-flat square-hierarchy circle-flat circle-hierarchy)
args_of() {
  case $1 in
    box) echo "" ;;
    square-flat) echo "--halftone 4" ;;
    square-hierarchy) echo "--halftone 4 --hierarchy" ;;
    circle-flat) echo "--halftone 4 --dot circle" ;;
    circle-hierarchy) echo "--halftone 4 --dot circle --hierarchy" ;;
  esac
}
for ((i = 0; i < runs; i++)); do
  for v in "${variants[@]}"; do
    # shellcheck disable=SC2046
    /usr/bin/time -f "%U %S %e" -o "$work/time" "$convert" $(args_of "$v") "${common[@]}" \
      "$work/$v.gds"
    read -r user sys wall < "$work/time"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
    walls[$v]="${walls[$v]:-} $wall"
    if [ -z "${best[$v]:-}" ] || awk -v a="$cpu" -v b="${best[$v]%% *}" 'BEGIN { exit !(a < b) }'; then
      best[$v]="$cpu $wall"
    fi
  done
done
echo "photograph ${width} x ${height}, cells of 4 pixels of 100 nm; best CPU of $runs runs"
read -r box_cpu box_wall <<< "${best[box]}"
for v in "${variants[@]}"; do
  read -r cpu wall <<< "${best[$v]}"
  range=$(echo "${walls[$v]}" | tr ' ' '\n' | sed '/^$/d' | sort -n | sed -n '1p;$p' | paste -sd-)
  printf "  %-18s %7.3f s cpu %7.3f s wall (walls %s)  cpu %5.2f x box, %12d bytes GDSII\n" \
    "$v" "$cpu" "$wall" "$range" "$(awk -v a="$cpu" -v b="$box_cpu" 'BEGIN { print a / b }')" \
    "$(size "$work/$v.gds")"
done
for dot in square circle; do
  printf "  GDSII %-6s by reference / flat = %.1f %%\n" "$dot" \
    "$(awk -v a="$(size "$work/$dot-hierarchy.gds")" -v b="$(size "$work/$dot-flat.gds")" \
      'BEGIN { print 100 * a / b }')"
done
rm -f "$work"/*.gds

if ! command -v klayout >/dev/null; then
  echo "  (klayout not installed: OASIS against KLayout's skipped)"
  exit 0
fi
for dot in square circle; do
  "$convert" --halftone 4 --dot "$dot" "${common[@]}" "$work/$dot-flat.oas"
  "$convert" --halftone 4 --dot "$dot" --hierarchy "${common[@]}" "$work/$dot-hierarchy.oas"
  klayout -b -r "$here/klayout_best_oasis.py" -rd source="$work/$dot-flat.oas" \
    -rd target="$work/$dot-klayout.oas"
  kl=$(size "$work/$dot-klayout.oas")
  for kind in flat hierarchy; do
    ours=$(size "$work/$dot-$kind.oas")
    printf "  OASIS %-6s %-9s %10d bytes, KLayout's best %10d: %.3f x\n" "$dot" "$kind" "$ours" \
      "$kl" "$(awk -v a="$ours" -v b="$kl" 'BEGIN { print a / b }')"
  done
done
