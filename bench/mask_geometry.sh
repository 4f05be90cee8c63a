#!/usr/bin/env bash
# Time and peak memory of the mask geometries against box mode and potrace:
#   bench/mask_geometry.sh [BUILD_DIR [OTHER_BUILD_DIR]] (sides from
#   PIXORAN_BENCH_SIDES, default "4000 10000")
#
# For each picture of merged_geometry_bench --write-pictures (solid block, line
# art, text, 50 % noise; the same 1-bit BMP for every tool), runs
# pixoran-convert to CIF in box mode, polygon mode at node budgets 200 and
# 30000 and outline mode at the default limit, and potrace on the BMP (SVG;
# cut off after PIXORAN_POTRACE_LIMIT seconds, default 120). Prints CPU
# seconds (user + system, the best of PIXORAN_BENCH_RUNS runs, default 3),
# wall seconds of that run, and the peak resident memory in bytes per pixel.
# With OTHER_BUILD_DIR, its converter runs in the same loop (an earlier
# commit's build, say), so that both are measured on the same machine state.
set -euo pipefail
build=${1:-build}
other=${2:-}
sides=(${PIXORAN_BENCH_SIDES:-4000 10000})
runs=${PIXORAN_BENCH_RUNS:-3}
limit=${PIXORAN_POTRACE_LIMIT:-120}
work=$(mktemp -d /tmp/pixoran-maskgeom.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$build/bench/merged_geometry_bench" --write-pictures "$work" >/dev/null

# measure COMMAND...: "cpu wall bytes-per-pixel" of the best of $runs runs,
# or "timeout".
measure() {
  local best="" line
  for _ in $(seq "$runs"); do
    if ! timeout -k 5 "$limit" /usr/bin/time -f "%U %S %e %M" -o "$work/time" "$@" \
        >/dev/null 2>&1; then
      echo "timeout - -"
      return
    fi
    line=$(awk -v px="$pixels" '{printf "%.2f %.2f %.3f", $1 + $2, $3, $4 * 1024 / px}' \
      "$work/time")
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN {exit !(a < b)}'; then
      best=$line
    fi
  done
  echo "$best"
}

printf "%-14s %-22s %8s %8s %8s\n" picture run cpu-s wall-s B/pixel
for side in "${sides[@]}"; do
  for kind in solid lineart text noise; do
    bmp="$work/$kind$side.bmp"
    pixels=$((side * side))
    for b in "$build" $other; do
      tag=$([ "$b" = "$build" ] && echo "" || echo " ($b)")
      for mode in boxes "polygons 200" "polygons 30000" outlines; do
        args=()
        case $mode in
          boxes) ;;
          "polygons 200") args=(--polygons --max-nodes 200) ;;
          "polygons 30000") args=(--polygons --max-nodes 30000) ;;
          outlines) args=(--outlines) ;;
        esac
        printf "%-14s %-22s %8s %8s %8s\n" "$kind$side" "$mode$tag" \
          $(measure "$b/cli/pixoran-convert" --quiet "${args[@]}" "$bmp" "$work/out.cif")
      done
    done
    printf "%-14s %-22s %8s %8s %8s\n" "$kind$side" potrace \
      $(measure potrace -s "$bmp" -o "$work/out.svg")
  done
done
