#!/usr/bin/env bash
# The Image Viewer on a 24-megapixel JPEG, measured in the same run:
#  1. Opening it to the first paint (offscreen), whole process, against djpeg
#     decoding the same file to /dev/null (medians of 5; target: at most 1.5 times).
#     Also timed: the same process without the picture (Qt's start, the empty
#     window shown and painted), to show how much of the open is Qt's own.
#  2. A pan step and a zoom step at 1920x1080 against QPainter::drawImage of the
#     same source rectangle in the same process (target: at most 1.2 times).
#     The reference replays the exact source and destination rectangles our
#     steps drew. A step repaints what moved on screen: the picture and the
#     scroll bar(s); both parts are also printed timed alone (the bars copy
#     pictures of their parts that Qt's style drew once).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
need djpeg libjpeg-turbo-progs
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_imageviewer >/dev/null
bench=build/bench/bench_imageviewer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
load_note
"$bench" make "$work/photo.jpg"
cat "$work/photo.jpg" >/dev/null
ours=() ref=() start=()
for _ in 1 2 3 4 5; do
  timed ms peak "$bench" open "$work/photo.jpg"; ours+=("$ms"); ours_peak=$peak
  timed ms peak djpeg -outfile /dev/null "$work/photo.jpg"; ref+=("$ms")
  timed ms peak "$bench" start; start+=("$ms")
done
o=$(median "${ours[@]}"); r=$(median "${ref[@]}"); s=$(median "${start[@]}")
ratio=$(awk -v a="$o" -v b="$r" 'BEGIN { printf "%.2f", a / b }')
echo "open to first paint: ours ${o} ms, djpeg ${r} ms, ratio ${ratio} (target <= 1.5), peak ${ours_peak} MB"
echo "  of which Qt's start and the empty window: ${s} ms (alone $(awk -v a="$s" -v b="$r" 'BEGIN { printf "%.2f", a / b }') x djpeg);" \
  "the picture's own part: $((o - s)) ms ($(awk -v a="$o" -v s="$s" -v b="$r" 'BEGIN { printf "%.2f", (a - s) / b }') x djpeg)"
echo "  load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
result "viewer open 24 MP" "6000x4000" "${o} ms" "djpeg ${r} ms" "$ratio" "<= 1.5" "${ours_peak} MB"
"$bench" steps "$work/photo.jpg"
