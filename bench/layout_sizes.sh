#!/usr/bin/env bash
# File sizes of the cross-check's pictures (tests/writers/layout_pictures.py)
# as CIF, GDSII and OASIS from the converter, beside the OASIS file KLayout
# writes for the same geometry (read from our CIF) with its best settings:
# compression level 10 (repetitions searched) and CBLOCKs. Box mode and
# polygon mode, 100 nm pixels.
#
# Usage: bench/layout_sizes.sh [build/cli/pixoran-convert]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
convert=${1:-$here/../build/cli/pixoran-convert}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 -c "
import sys
sys.path.insert(0, '$here/../tests/writers')
from layout_pictures import pictures, write_bmp
for name, rows in pictures().items():
    write_bmp('$work/' + name + '.bmp', rows)
"

printf '%-14s %-8s %10s %10s %10s %12s %8s\n' picture mode CIF GDSII OASIS "KLayout OAS" "ours/KL"
for picture in "$work"/*.bmp; do
  name=$(basename "$picture" .bmp)
  for mode in boxes polygons; do
    flags=(--quiet --pixel-nm 100)
    [ "$mode" = polygons ] && flags+=(--polygons)
    for ext in cif gds oas; do
      "$convert" "${flags[@]}" "$picture" "$work/$name-$mode.$ext"
    done
    timeout -k 5 300 klayout -b -r "$here/klayout_best_oasis.py" -rd source="$work/$name-$mode.cif" \
      -rd target="$work/$name-$mode.klayout.oas" >/dev/null
    cif=$(stat -c %s "$work/$name-$mode.cif")
    gds=$(stat -c %s "$work/$name-$mode.gds")
    oas=$(stat -c %s "$work/$name-$mode.oas")
    kl=$(stat -c %s "$work/$name-$mode.klayout.oas")
    printf '%-14s %-8s %10d %10d %10d %12d %8.2f\n' "$name" "$mode" "$cif" "$gds" "$oas" "$kl" \
      "$(echo "$oas / $kl" | bc -l)"
  done
done
