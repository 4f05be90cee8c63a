#!/usr/bin/env bash
# Smooth outlines (--smooth TOL) against the marching-squares route of
# scikit-image and shapely, against --outlines and against potrace:
#   bench/smooth_outlines.sh [BUILD_DIR]
# Environment (defaults in brackets):
#   PIXORAN_BENCH_SIDES   picture sides ["4000 10000"]
#   PIXORAN_BENCH_RUNS    runs of our converter, the best taken [3]
#   PIXORAN_SMOOTH_TOLS   tolerances in pixels ["0.25 0.5 1"]
#   PIXORAN_PEER_SIDES    sides the marching-squares route runs on [all]
#   PIXORAN_PEER_RUNS     its runs, the best taken [1]
#   PIXORAN_PEER_LIMIT    seconds before a peer run is stopped [1800]
#   PIXORAN_PEER_MEMORY   address space a peer run may take, as for
#                         ulimit -v (KiB) [16000000], so that it fails
#                         instead of pushing the machine into swap or the
#                         OOM killer
#
# Pictures (bench/smooth_peers.py pictures; 8-bit grey BMPs, features the same
# size in pixels at every side): anti-aliased text, a grid of anti-aliased
# logos (disc, ring, diagonal bars), a blurred random density map and a
# photograph stand-in (smooth shading, objects, grain). Threshold 127, so the
# contour level is 127.5 and the region is grey <= 127.
#
# Runs per picture: pixoran-convert --smooth TOL at each tolerance and
# --outlines (both on the grey BMP, CIF output); --outlines on the 1-bit BMP
# thresholded the same way; the marching-squares route (find_contours at
# 127.5 on the edge-padded grey array, rings nested into polygons with holes,
# clipped to the picture, shapely simplify(TOL, preserve_topology=True); one
# process does all tolerances and reports each one's share: everything up to
# the simplifications plus its own simplification); potrace (SVG, default
# settings and -a 0) on the 1-bit BMP.
#
# Counts: ours = the coordinate pairs of the CIF P records (cut vertices
# included) plus 4 per B record; peer = the vertices of every ring of the
# simplified polygons (closing repeat not counted; holes are rings of their
# polygon, joined by no cut); potrace segs = the segments of its default
# output (a Bezier curve or a corner each: one node per segment), potrace
# -a 0 = the vertices of its polygons (corners only).
# Times: cpu = user + system seconds, wall = elapsed seconds of the same run,
# the run with the least cpu. Memory: the peak resident set; the budget is
# that of --outlines' mask, 0.2 bytes per pixel + 64 MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
convert=$build/cli/pixoran-convert
py=/usr/bin/python3
peers=$here/smooth_peers.py
sides=(${PIXORAN_BENCH_SIDES:-4000 10000})
runs=${PIXORAN_BENCH_RUNS:-3}
tols=(${PIXORAN_SMOOTH_TOLS:-0.25 0.5 1})
peer_sides=" ${PIXORAN_PEER_SIDES:-${sides[*]}} "
peer_runs=${PIXORAN_PEER_RUNS:-1}
peer_limit=${PIXORAN_PEER_LIMIT:-1800}
peer_memory=${PIXORAN_PEER_MEMORY:-16000000}
kinds=(text logo density photo)
command -v potrace >/dev/null || { echo "potrace is not installed (Debian: potrace)"; exit 2; }
$py -c "import skimage, shapely, scipy, PIL" 2>/dev/null ||
  { echo "needs python3-skimage python3-shapely python3-pil (Debian)"; exit 2; }
work=$(mktemp -d /tmp/pixoran-smooth.XXXXXX)
trap 'rm -rf "$work"' EXIT
results=$work/results  # lines "KEY VALUE..." gathered for the tables
: > "$results"

# measure LIMIT RUNS COMMAND...: "cpu wall rss-KiB" of the run with the least
# cpu, or "failed" when a run failed or hit LIMIT seconds.
measure() {
  local limit=$1 n=$2 best="" line i
  shift 2
  for ((i = 0; i < n; i++)); do
    if ! timeout -k 5 "$limit" /usr/bin/time -f "%U %S %e %M" -o "$work/time" "$@" \
        > "$work/stdout" 2> "$work/stderr"; then
      echo failed
      return
    fi
    line=$(tail -n 1 "$work/time" | awk '{printf "%.2f %.2f %d", $1 + $2, $3, $4}')
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN {exit !(a < b)}'; then
      best=$line
      cp "$work/stdout" "$work/best-stdout"
    fi
  done
  echo "$best"
}

note() { echo "$*" >&2; }
# record KEY VALUE...: one line for the tables, shown on stderr as it comes.
record() { echo "$*" >> "$results"; echo "  $*" >&2; }

for side in "${sides[@]}"; do
  pixels=$((side * side))
  note "side $side: writing the pictures"
  $py "$peers" pictures "$side" "$work"
  for kind in "${kinds[@]}"; do
    name=$kind$side
    grey=$work/$name.bmp
    bw=$work/$name-bw.bmp
    record "pixels $name $pixels"
    for tol in "${tols[@]}"; do
      note "$name: --smooth $tol"
      r=$(measure 3600 "$runs" "$convert" --quiet --smooth "$tol" "$grey" "$work/out.cif")
      if [ "$r" = failed ]; then
        note "  failed: $(head -c 300 "$work/stderr")"
        record "ours $name $tol - - - -"
      else
        record "ours $name $tol $r $($py "$peers" count-cif "$work/out.cif" | cut -d' ' -f1)"
      fi
      rm -f "$work/out.cif"
    done
    note "$name: --outlines"
    r=$(measure 3600 "$runs" "$convert" --quiet --outlines "$grey" "$work/out.cif")
    [ "$r" = failed ] && r="- - -"
    if [ -f "$work/out.cif" ]; then
      record "outlines $name $r $($py "$peers" count-cif "$work/out.cif" | cut -d' ' -f1)"
    else
      record "outlines $name $r -"
    fi
    r=$(measure 3600 "$runs" "$convert" --quiet --outlines "$bw" "$work/out.cif")
    [ "$r" = failed ] && r="- - -"
    record "outlines1 $name $r"
    rm -f "$work/out.cif"

    for tag in potrace potrace-a0; do
      note "$name: $tag"
      args=()
      [ "$tag" = potrace-a0 ] && args=(-a 0)
      r=$(measure 600 1 potrace -s "${args[@]}" "$bw" -o "$work/out.svg")
      if [ "$r" = failed ]; then
        record "$tag $name - - - - -"
      else
        record "$tag $name $r $($py "$peers" count-potrace "$work/out.svg")"
      fi
      rm -f "$work/out.svg"
    done

    if [[ $peer_sides == *" $side "* ]]; then
      note "$name: marching squares + simplify (scikit-image, shapely)"
      r=$(ulimit -v "$peer_memory"; measure "$peer_limit" "$peer_runs" \
        $py "$peers" marching "$grey" 127 "$(IFS=,; echo "${tols[*]}")")
      if [ "$r" = failed ]; then
        note "  failed: $(tail -n 3 "$work/stderr" | head -c 300)"
        record "peerfail $name $(tail -n 1 "$work/time" 2>/dev/null | head -c 100)"
      else
        # Each tolerance's share of the best run, with the whole run's peak.
        while read -r tol vertices holes polygons cpu wall; do
          record "peer $name $tol $cpu $wall ${r##* } $vertices $holes"
        done < "$work/best-stdout"
      fi
    fi
  done
  rm -f "$work"/*.bmp
done

# The tables, from $results.
awk -v tols="${tols[*]}" '
function ratio(a, b) { return (a == "-" || b == "-" || b == 0) ? "-" : sprintf("%.2f", a / b) }
function mib(k) { return k == "-" ? "-" : sprintf("%.0f", k / 1024) }
{
  if ($1 == "pixels") { order[++n] = $2; px[$2] = $3 }
  else if ($1 == "ours") { key = $2 " " $3; ocpu[key] = $4; owall[key] = $5; orss[key] = $6; overt[key] = $7 }
  else if ($1 == "peer") { key = $2 " " $3; pcpu[key] = $4; pwall[key] = $5; prss[key] = $6; pvert[key] = $7; phole[key] = $8 }
  else if ($1 == "peerfail") { pfail[$2] = 1 }
  else if ($1 == "outlines") { lcpu[$2] = $3; lwall[$2] = $4; lrss[$2] = $5; lvert[$2] = $6 }
  else if ($1 == "outlines1") { bcpu[$2] = $3; bwall[$2] = $4 }
  else if ($1 == "potrace") { tcpu[$2] = $3; twall[$2] = $4; tseg[$2] = $6 }
  else if ($1 == "potrace-a0") { acpu[$2] = $3; awall[$2] = $4; avert[$2] = $7 }
}
END {
  nt = split(tols, tol, " ")
  print "Vertices: ours (--smooth TOL, CIF points with cuts) against marching squares +"
  print "topology-preserving Douglas-Peucker (peer; holes not joined by cuts). Target ours/peer <= 0.8."
  printf "%-14s %5s %10s %10s %8s %9s\n", "picture", "TOL", "ours", "peer", "holes", "ours/peer"
  for (i = 1; i <= n; i++) for (j = 1; j <= nt; j++) {
    p = order[i]; key = p " " tol[j]
    pv = (key in pvert) ? pvert[key] : (p in pfail ? "failed" : "-")
    printf "%-14s %5s %10s %10s %8s %9s\n", p, tol[j], overt[key], pv,
      (key in phole) ? phole[key] : "-", ratio(overt[key], pvert[key] == "" ? "-" : pvert[key])
  }
  print ""
  print "Vertices of the 1-bit picture: --outlines (CIF points), potrace segments (default"
  print "settings: one node per Bezier curve or corner) and potrace -a 0 polygon vertices."
  printf "%-14s %10s %10s %12s\n", "picture", "outlines", "potrace", "potrace -a0"
  for (i = 1; i <= n; i++) { p = order[i]; printf "%-14s %10s %10s %12s\n", p, lvert[p], tseg[p], avert[p] }
  print ""
  print "Time (cpu = user + system s, wall s; ours and --outlines best of the runs by cpu)."
  print "Targets: peer/ours >= 20, ours/outlines <= 2. outlines: --outlines on the same grey BMP;"
  print "1-bit: --outlines on the 1-bit BMP."
  printf "%-14s %5s %7s %7s %8s %8s %7s %7s %7s %7s %7s %7s %7s %7s\n", "picture", "TOL",
    "ours", "wall", "peer", "wall", "pr/our", "(wall)", "outl", "wall", "our/out", "(wall)", "1-bit", "wall"
  for (i = 1; i <= n; i++) for (j = 1; j <= nt; j++) {
    p = order[i]; key = p " " tol[j]
    pc = (key in pcpu) ? pcpu[key] : "-"; pw = (key in pwall) ? pwall[key] : "-"
    printf "%-14s %5s %7s %7s %8s %8s %7s %7s %7s %7s %7s %7s %7s %7s\n", p, tol[j], ocpu[key], owall[key],
      pc, pw, ratio(pc, ocpu[key]), ratio(pw, owall[key]), lcpu[p], lwall[p],
      ratio(ocpu[key], lcpu[p]), ratio(owall[key], lwall[p]), bcpu[p], bwall[p]
  }
  printf "%-14s %7s %7s %9s %7s\n", "potrace", "cpu", "wall", "-a 0 cpu", "wall"
  for (i = 1; i <= n; i++) { p = order[i]; printf "%-14s %7s %7s %9s %7s\n", p, tcpu[p], twall[p], acpu[p], awall[p] }
  print ""
  print "Peak memory (MiB). Budget: 0.2 bytes/pixel + 64 MiB (the mask of --outlines)."
  printf "%-14s %5s %8s %8s %8s %10s %8s %8s\n", "picture", "TOL", "ours", "outl", "budget",
    "our/budget", "B/pixel", "peer"
  for (i = 1; i <= n; i++) for (j = 1; j <= nt; j++) {
    p = order[i]; key = p " " tol[j]
    budget = 0.2 * px[p] / 1048576 + 64
    pr = (key in prss) ? mib(prss[key]) : "-"
    printf "%-14s %5s %8s %8s %8.0f %10s %8s %8s\n", p, tol[j], mib(orss[key]), mib(lrss[p]), budget,
      orss[key] == "-" ? "-" : sprintf("%.2f", orss[key] / 1024 / budget),
      orss[key] == "-" ? "-" : sprintf("%.3f", orss[key] * 1024 / px[p]), pr
  }
}' "$results"
