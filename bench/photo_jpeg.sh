#!/usr/bin/env bash
# A photograph through the converter against the library's decode plus the
# writing of the same output:
#   bench/photo_jpeg.sh [BUILD_DIR] [WIDTH] [HEIGHT] [RUNS]
# (default build, 6000 × 4000 = 24 megapixels, best of 3 runs).
#
# picture_tool makes the photograph stand-in (JPEG, quality 90) and the same
# picture thresholded at 127 as a 1-bit bitmap. Three times, each the least
# user + system CPU seconds of RUNS runs (wall seconds beside them):
#   decode  libjpeg's plain decode of every scanline (picture_tool decode)
#   write   pixoran-convert on the 1-bit bitmap: the same cells, so the same
#           CIF file, with next to nothing to read: the output side alone
#   convert pixoran-convert on the JPEG, box mode at threshold 127
# The run fails (exit status 1) when convert exceeds 1.2 × (decode + write).
set -euo pipefail
build=${1:-build}
width=${2:-6000}
height=${3:-4000}
runs=${4:-3}
work=$(mktemp -d /tmp/pixoran-photo.XXXXXX)
trap 'rm -rf "$work"' EXIT
convert="$build/cli/pixoran-convert"
tool="$build/bench/picture_tool"

best_of() {
  local best="" best_wall="" i
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%U %S %e" -o "$work/time" "$@" >/dev/null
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

"$tool" jpeg "$width" "$height" "$work/photo.jpg"
"$tool" bilevel "$work/photo.jpg" 127 "$work/cells.bmp"
read -r decode decode_wall <<< "$(best_of "$tool" decode "$work/photo.jpg")"
read -r write write_wall <<< "$(best_of "$convert" -q "$work/cells.bmp" "$work/cells.cif")"
read -r whole whole_wall <<< "$(best_of "$convert" -q "$work/photo.jpg" "$work/photo.cif")"
if ! cmp -s "$work/cells.cif" "$work/photo.cif"; then
  echo "the bitmap's CIF file differs from the photograph's"
  exit 1
fi
echo "photograph ${width} x ${height}, $(( $(stat -c %s "$work/photo.jpg") / 1024 )) KiB JPEG, CIF $(( $(stat -c %s "$work/photo.cif") / 1048576 )) MiB"
printf "  %-8s %8s s cpu %8s s wall\n" decode "$decode" "$decode_wall" write "$write" "$write_wall" convert "$whole" "$whole_wall"
ratio=$(awk -v c="$whole" -v d="$decode" -v w="$write" 'BEGIN { printf "%.2f", c / (d + w) }')
echo "  convert / (decode + write) = $ratio (at most 1.20)"
awk -v r="$ratio" 'BEGIN { exit !(r > 1.2) }' && exit 1
exit 0
