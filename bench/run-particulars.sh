#!/usr/bin/env bash
# Particulars of 1,000 properties, each with a 4000x3000 photograph, to one
# PDF, timed as a whole process, against the floor: bench_decodefloor
# decoding each photograph once with libjpeg-turbo at the scale the render
# decodes it at (the smallest DCT scale that still covers the box it is
# printed in, 1465x882 pixels: 186 x 112 mm at 200 dpi, with 3/8 taken as 4/8
# and 6/8 or 7/8 as 8/8, as imagecodecs::planeDecodeScale), on one thread per
# core (as the render) in one process. For information, the same decoding at
# the smallest covering scale.
# For information, vipsthumbnail making the same pictures, one process per
# core over a list of files (VIPS=0 leaves it out). Medians of REPS runs
# (default 5).
# Usage: bench/run-particulars.sh [properties] [distinct photographs]
#   TURNED=1 gives every photograph EXIF orientation 6 (stored on its side).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-1000}; distinct=${2:-20}; reps=${REPS:-5}; with_vips=${VIPS:-1}
[[ $with_vips == 0 ]] || need vipsthumbnail libvips-tools
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_particulars bench_decodefloor >/dev/null
bench=build/bench/bench_particulars
decodefloor=build/bench/bench_decodefloor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
load_note
"$bench" make "$work" "$count" "$distinct" $([[ ${TURNED:-0} == 1 ]] && echo turned)
photos=("$work"/photos/[0-9]*.jpg)
cat "${photos[@]}" >/dev/null
# 1465x882 of 4000x3000: the larger share is 882/3000 = 0.294 < 1465/4000 = 0.366, so 3/8,
# which the render decodes at 4/8.
smallest=$(awk 'BEGIN { f = 1465 / 4000; if (882 / 3000 > f) f = 882 / 3000; n = int(f * 8); if (n < f * 8) n++; print n }')
scale=$(awk -v n="$smallest" 'BEGIN { if (n == 3) n = 4; else if (n == 6 || n == 7) n = 8; print n }')
printf '%s\n' "${photos[@]}" > "$work/photos.txt"
mkdir -p "$work/vips"
per=$(( (${#photos[@]} + cores - 1) / cores ))
ours=(); floor=(); least=(); vips=(); peaks=(); ourcpu=(); floorcpu=()
for ((r = 0; r < reps; r++)); do
  timed ms peak "$bench" render "$work"
  ours+=("$ms"); peaks+=("$peak"); ourcpu+=("$last_cpu")
  timed ms fpeak "$decodefloor" "$cores" "$work/photos.txt" "$scale"
  floor+=("$ms"); floorcpu+=("$last_cpu")
  timed ms fpeak "$decodefloor" "$cores" "$work/photos.txt" "$smallest"
  least+=("$ms")
  [[ $with_vips == 0 ]] && continue
  t0=$(now)
  xargs -d '\n' -a "$work/photos.txt" -n "$per" -P "$cores" env VIPS_CONCURRENCY=1 \
    vipsthumbnail --size=1465x882 -o "$work/vips/%s.jpg[Q=90]"
  t1=$(now)
  vips+=($(( (t1 - t0) / 1000000 )))
done
ours_ms=$(median "${ours[@]}"); floor_ms=$(median "${floor[@]}"); peak=$(median "${peaks[@]}")
ratio=$(awk -v a="$ours_ms" -v b="$floor_ms" 'BEGIN { printf "%.2f", a / b }')
echo "particulars of $count properties to PDF: ${ours_ms} ms (median of $reps, whole process), peak ${peak} MB"
echo "floor, libjpeg-turbo decoding each photograph once at $scale/8 on $cores threads in one process: ${floor_ms} ms"
echo "ratio particulars / floor: $ratio (target <= 1.3)"
cpu_note="processor time ours $(median "${ourcpu[@]}") ms, floor $(median "${floorcpu[@]}") ms ($(ratio "$(median "${ourcpu[@]}")" "$(median "${floorcpu[@]}")")x)"
echo "$cpu_note"
result "particulars to PDF" "$count" "${ours_ms} ms" "decode floor ${floor_ms} ms" "$ratio" "<= 1.3" "$peak MB"
if ! target_met "$ratio" "$peak" "<= 1.3"; then
  why "particulars to PDF" "$(load_note); $cpu_note; of one render, $(perf_summary "$bench" render "$work")"
fi
least_ms=$(median "${least[@]}")
echo "the same decoding at the smallest covering scale, $smallest/8: ${least_ms} ms"
result "particulars to PDF (information)" "$count" "${ours_ms} ms" "decode at $smallest/8 ${least_ms} ms" \
  "$(awk -v a="$ours_ms" -v b="$least_ms" 'BEGIN { printf "%.2f", a / b }')" "-" "$peak MB"
if [[ $with_vips != 0 ]]; then
  vips_ms=$(median "${vips[@]}")
  echo "vipsthumbnail making the same pictures, one process per core over a list of files: ${vips_ms} ms"
  result "particulars to PDF (information)" "$count" "${ours_ms} ms" "vipsthumbnail ${vips_ms} ms" \
    "$(awk -v a="$ours_ms" -v b="$vips_ms" 'BEGIN { printf "%.2f", a / b }')" "-" "$peak MB"
fi
load_note
