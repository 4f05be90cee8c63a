#!/usr/bin/env bash
# Whole-run comparison of the merged geometries: bench/merged_geometry.sh
# [BUILD_DIR] [SIDES...] (default build, sides 4000 10000).
#
# For each picture of merged_geometry_bench --write-pictures (solid, line art,
# text-like, 50 % noise; 1-bit BMP), times (user + system CPU seconds, which
# other work on a shared machine disturbs less than the wall clock; the wall
# clock is printed too):
#   - pixoran-convert in box mode, with --outlines (node budget 200 and 8190)
#     and with --rectangles, each a whole run from the BMP file to the CIF file
#     (the best of PIXORAN_BENCH_RUNS runs, default 3);
#   - KLayout's merge of the same pixels: reading the box-mode CIF, merging,
#     writing GDSII (its own default options), and the points that file holds;
#   - potrace on the same BMP file (SVG output, default options).
# Prints the ratios to box mode, the speed-up over KLayout and potrace, and
# the vertex counts of our outlines (budget 8190, the GDSII limit) and of
# KLayout's GDSII file. KLayout and potrace get PIXORAN_BENCH_TIMEOUT seconds
# (default 600) each; a run cut off shows as "timeout" (KLayout's merge does
# not end in reasonable time on noise).
set -euo pipefail
build=${1:-build}
shift || true
sides=("$@")
[ ${#sides[@]} -eq 0 ] && sides=(4000 10000)
limit=${PIXORAN_BENCH_TIMEOUT:-600}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/pixoran-merged.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$build/bench/merged_geometry_bench" --write-pictures "$work"

# cpu_seconds COMMAND...: runs it, prints "user+system wall" or "timeout".
cpu_seconds() {
  if /usr/bin/time -f "%U %S %e" -o "$work/time.txt" timeout -k 5 "$limit" "$@" > "$work/out.txt" 2>&1; then
    awk '{printf "%.2f %.2f", $1 + $2, $3}' "$work/time.txt"
  else
    echo "timeout timeout"
  fi
}

# best_of COMMAND...: the fastest of PIXORAN_BENCH_RUNS (default 3) runs, as
# cpu_seconds prints it. Our runs take about a second or less, where one
# run's figure swings by a third with the page cache's writeback.
best_of() {
  local best="" t
  for _ in $(seq "${PIXORAN_BENCH_RUNS:-3}"); do
    t=$(cpu_seconds "$@")
    [ "$t" = "timeout timeout" ] && { echo "$t"; return; }
    if [ -z "$best" ] || awk -v a="${t%% *}" -v b="${best%% *}" 'BEGIN {exit !(a < b)}'; then best=$t; fi
  done
  echo "$best"
}

cat > "$work/merge.py" <<'PY'
import pya, time
layout = pya.Layout()
layout.read(boxes)
region = pya.Region()
for cell in layout.each_cell():
    for layer in layout.layer_indexes():
        region.insert(cell.begin_shapes_rec(layer))
merged = region.merged()
out = pya.Layout()
out.dbu = layout.dbu
out.create_cell("TOP").shapes(out.layer(1, 0)).insert(merged)
out.write(gds)
back = pya.Layout()
back.read(gds)
points = 0
for cell in back.each_cell():
    for shape in cell.shapes(back.layer(1, 0)).each():
        points += 4 if shape.is_box() else shape.polygon.num_points()
print("points=%d" % points)
PY

count_points() {  # vertices of the CIF records: 4 per box, one per polygon point
  tr -d '\r\n' < "$1" | tr ';' '\n' | awk '$1 == "B" {n += 4} $1 == "P" {n += (NF - 1) / 2} END {print n + 0}'
}

printf "%-14s %8s %8s %8s %8s %8s %8s %8s | %6s %6s %6s | %6s %6s | %9s %9s\n" picture boxes out200 out8190 rect klayout potrace "" \
  o200/b o8190/b rect/b kl/o potr/o ours klayout
for side in "${sides[@]}"; do
  for kind in solid lineart text noise; do
    picture="$work/$kind$side.bmp"
    convert=("$build/cli/pixoran-convert" -q --pixel-size 1)
    read -r boxes boxes_wall <<< "$(best_of "${convert[@]}" "$picture" "$work/boxes.cif")"
    read -r out200 _ <<< "$(best_of "${convert[@]}" --outlines "$picture" "$work/out200.cif")"
    read -r out8190 _ <<< "$(best_of "${convert[@]}" --outlines --max-nodes 8190 "$picture" "$work/out8190.cif")"
    read -r rect _ <<< "$(best_of "${convert[@]}" --rectangles "$picture" "$work/rect.cif")"
    read -r klayout _ <<< "$(cpu_seconds klayout -b -r "$work/merge.py" -rd boxes="$work/boxes.cif" -rd gds="$work/merged.gds")"
    kpoints=timeout
    [ "$klayout" != timeout ] && kpoints=$(sed -n 's/^points=//p' "$work/out.txt")
    read -r potrace _ <<< "$(cpu_seconds potrace --svg -o "$work/potrace.svg" "$picture")"
    ours=$(count_points "$work/out8190.cif")
    ratio() { if [ "$1" = timeout ] || [ "$2" = timeout ]; then echo "-"; else awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / (b > 0 ? b : 0.01)}'; fi; }
    printf "%-14s %8s %8s %8s %8s %8s %8s %8s | %6s %6s %6s | %6s %6s | %9s %9s\n" "$kind$side" "$boxes" "$out200" "$out8190" "$rect" "$klayout" "$potrace" "" \
      "$(ratio "$out200" "$boxes")" "$(ratio "$out8190" "$boxes")" "$(ratio "$rect" "$boxes")" \
      "$(ratio "$klayout" "$out8190")" "$(ratio "$potrace" "$out8190")" "$ours" "$kpoints"
    rm -f "$work"/*.cif "$work"/*.gds "$work"/*.svg
  done
done
