#!/usr/bin/env bash
# Polygon mode on 1-bit pictures against potrace, which reads the same file:
#   bench/bilevel_vs_potrace.sh [BUILD_DIR] [SIDE] [RUNS]
# (default build, 10000 × 10000, best of 3 runs).
#
# Three SIDE × SIDE 1-bit bitmaps made by picture_tool: a solid black block,
# line art (lines of glyphs) and noise. Each goes to pixoran-convert
# --polygons (at the default node budget of 200 and at 30000), to box mode,
# and to potrace (SVG output; on noise it is stopped after
# PIXORAN_POTRACE_LIMIT seconds, default 300). Times are user + system CPU
# seconds, the best of RUNS runs, so that other work on the machine counts
# as little as it can; wall seconds are shown beside them. The run fails
# (exit status 1) when polygon mode at either budget takes longer than
# potrace on the solid block or the line art.
set -euo pipefail
build=${1:-build}
side=${2:-10000}
runs=${3:-3}
potrace_limit=${PIXORAN_POTRACE_LIMIT:-300}
command -v potrace >/dev/null || { echo "potrace is not installed (Debian: potrace)"; exit 2; }
work=$(mktemp -d /tmp/pixoran-potrace.XXXXXX)
trap 'rm -rf "$work"' EXIT
convert="$build/cli/pixoran-convert"
tool="$build/bench/picture_tool"

# best_of LABEL COMMAND...: the least CPU time of $runs runs; prints
# "cpu wall" (or "timeout" when a run hit the limit).
best_of() {
  local best="" best_wall="" i
  for ((i = 0; i < runs; i++)); do
    if ! timeout -k 5 "$potrace_limit" /usr/bin/time -f "%U %S %e" -o "$work/time" "$@" >/dev/null 2>&1; then
      echo "timeout"
      return
    fi
    read -r user sys wall < "$work/time"
    local cpu
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
    if [ -z "$best" ] || awk -v a="$cpu" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$cpu
      best_wall=$wall
    fi
  done
  echo "$best $best_wall"
}

failed=0
printf "%-8s %-26s %10s %8s\n" picture run "cpu s" "wall s"
for kind in solid lineart noise; do
  "$tool" bmp "$kind" "$side" "$side" "$work/$kind.bmp"
  declare -A cpu=()
  for run in "polygons 200" "polygons 30000" "boxes" "potrace"; do
    case $run in
      "polygons 200") result=$(best_of "$convert" -q --polygons "$work/$kind.bmp" "$work/out.cif") ;;
      "polygons 30000") result=$(best_of "$convert" -q --polygons --max-nodes 30000 "$work/$kind.bmp" "$work/out.cif") ;;
      boxes) result=$(best_of "$convert" -q "$work/$kind.bmp" "$work/out.cif") ;;
      potrace) result=$(best_of potrace -b svg -o "$work/out.svg" "$work/$kind.bmp") ;;
    esac
    rm -f "$work/out.cif" "$work/out.svg"
    if [ "$result" = timeout ]; then
      printf "%-8s %-26s %10s %8s\n" "$kind" "$run" "> $potrace_limit" "-"
      cpu[$run]=timeout
    else
      read -r c w <<< "$result"
      printf "%-8s %-26s %10s %8s\n" "$kind" "$run" "$c" "$w"
      cpu[$run]=$c
    fi
  done
  for budget in 200 30000; do
    p=${cpu["polygons $budget"]}
    t=${cpu[potrace]}
    if [ "$t" = timeout ]; then
      echo "   $kind: polygons at $budget $p s; potrace did not finish in $potrace_limit s"
    else
      ratio=$(awk -v p="$p" -v t="$t" 'BEGIN { printf "%.2f", p / t }')
      echo "   $kind: polygons at $budget / potrace = $ratio"
      if [ "$kind" != noise ] && awk -v r="$ratio" 'BEGIN { exit !(r > 1.0) }'; then
        echo "   slower than potrace"
        failed=1
      fi
    fi
  done
  unset cpu
  rm -f "$work/$kind.bmp"
done
exit $failed
