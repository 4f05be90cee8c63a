#!/usr/bin/env bash
# Times whole conversions whose CIF file is large, each saved over the file of
# the run before, with one or two converters taking turns:
#   bench/save_time.sh CONVERTER [OTHER_CONVERTER] [RUNS] [SIZE]
# (default 5 runs each of a SIZE x SIZE picture of random pixels, SIZE 8000:
# about 475 MB of boxes). Prints the median wall time of each converter and,
# with two, the ratio of the first to the other. Run with an older build's
# converter as the other one to see what a change to saving costs; the output
# goes to $PIXORAN_BENCH_DIR (default /tmp), which should be on the disk that
# matters, since flushing costs what the disk costs.
set -euo pipefail
converters=("$1")
if [ $# -ge 2 ] && [ -n "$2" ]; then converters+=("$2"); fi
runs=${3:-5}
size=${4:-8000}
work=$(mktemp -d "${PIXORAN_BENCH_DIR:-/tmp}/pixoran-save.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 "$(dirname "$0")/make_noise_picture.py" "$size" "$size" "$work/noise.bmp"
declare -A times
for ((run = 0; run < runs; run++)); do
  for converter in "${converters[@]}"; do
    start=$(date +%s%N)
    "$converter" --quiet --pixel-size 1 "$work/noise.bmp" "$work/out.cif"
    end=$(date +%s%N)
    times[$converter]+="$(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }') "
  done
done
cif_mb=$(( $(stat -c %s "$work/out.cif") / 1000000 ))
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
first=""
for converter in "${converters[@]}"; do
  m=$(echo "${times[$converter]}" | median)
  printf '%-50s median %.2f s of %d runs (%s)\n' "$converter" "$m" "$runs" "${times[$converter]% }"
  if [ -z "$first" ]; then first=$m; else awk -v a="$first" -v b="$m" 'BEGIN { printf "ratio first / other: %.2f\n", a / b }'; fi
done
echo "CIF file: $cif_mb MB; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
