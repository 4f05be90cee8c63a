#!/usr/bin/env bash
# Very large 1-bit pictures through the converter in both modes, against the
# library's plain decode of the same file:
#   bench/huge_bilevel.sh [BUILD_DIR] [SIDE] [KIND]
# (default build, 100000 × 100000 = 10 gigapixels, line art).
#
# picture_tool makes a SIDE × SIDE 1-bit grey PNG and a 1-bit TIFF (BigTIFF,
# Deflate strips) of KIND (lineart, solid, noise) a row at a time, in a
# temporary folder that is removed at the end (sparse: the line art in one
# text line of eight, the rest blank). For each file: the library's
# plain decode of every row (libpng, libtiff), then box mode, polygon mode
# (budget 30000) and outline mode with their wall and CPU time and peak
# resident memory. The
# CIF text goes to /dev/null, so that no file of gigabytes lands on a shared
# disk; it is formatted and written all the same.
#
# Box mode streams and must stay within 64 MiB whatever the size; polygon and
# outline mode hold the mask, one bit per pixel, and must stay within 0.2
# bytes per pixel + 64 MiB. The run fails (exit status 1) when either is
# exceeded or a conversion fails; the mask modes are skipped when the machine
# lacks the memory for the mask. PIXORAN_HUGE_FORMATS (default "png tiff")
# picks the files.
set -euo pipefail
build=${1:-build}
side=${2:-100000}
kind=${3:-lineart}
work=$(mktemp -d /tmp/pixoran-huge.XXXXXX)
trap 'rm -rf "$work"' EXIT
convert="$build/cli/pixoran-convert"
tool="$build/bench/picture_tool"
pixels=$((side * side))
mib=1048576

# run LABEL COMMAND...: prints the label, wall and CPU seconds and the peak
# resident memory; sets $peak (bytes) and $wall.
run() {
  local label=$1
  shift
  if ! /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err"; then
    echo "$label failed: $(cat "$work/err")"
    failed=1
    peak=0
    wall=0
    return
  fi
  read -r wall user sys kib < "$work/time"
  peak=$((kib * 1024))
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v k="$kib" -v p="$pixels" \
    'BEGIN { printf "  %-28s %8.1f s wall %8.1f s cpu  peak %8.1f MiB = %.4f bytes/pixel\n", l, w, u + s, k / 1024, k * 1024 / p }'
}

failed=0
available=$(( $(awk '/MemAvailable/ { print $2 }' /proc/meminfo) * 1024 ))
echo "$kind, $side x $side = $pixels pixels"
for format in ${PIXORAN_HUGE_FORMATS:-png tiff}; do
  file="$work/picture.$format"
  "$tool" "$format" "$kind" "$side" "$side" "$file"
  echo "$format: $(( $(stat -c %s "$file") / mib )) MiB"
  decode=$("$tool" decode "$file")
  echo "  plain decode                 $(printf '%8.1f' "$decode") s wall"

  run "boxes" "$convert" -q --format cif --pixel-size 1 "$file" /dev/null
  echo "    boxes / decode = $(awk -v a="$wall" -v b="$decode" 'BEGIN { printf "%.2f", a / b }')"
  if [ "$peak" -gt $((64 * mib)) ]; then
    echo "    over 64 MiB"
    failed=1
  fi

  if [ "$available" -lt $((pixels / 5 + 256 * mib)) ]; then
    echo "  mask modes: skipped, $((available / mib)) MiB available"
  else
    for mode in "polygons 30000" outlines; do
      if [ "$mode" = outlines ]; then args=(--outlines); else args=(--polygons --max-nodes 30000); fi
      run "$mode" "$convert" -q --format cif --pixel-size 1 "${args[@]}" "$file" /dev/null
      echo "    $mode / decode = $(awk -v a="$wall" -v b="$decode" 'BEGIN { printf "%.2f", a / b }')"
      if [ "$peak" -gt $((pixels / 5 + 64 * mib)) ]; then
        echo "    over 0.2 bytes/pixel + 64 MiB"
        failed=1
      fi
    done
  fi
  rm -f "$file"
done
exit $failed
