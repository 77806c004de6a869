#!/usr/bin/env bash
# Picture benchmarks against reference tools, in the same run, each side a
# whole process, the median of REPS runs (default 5):
#  1. 100 photographs of 4000x3000 fitted into 1024x768, sharpened, saved as
#     JPEG 85: our routines against vipsthumbnail, both single-threaded.
#  2. Size and depth of 1,000 JPEG files: GetImageFileInfo against identify -ping.
# Prints the time ratios (ours / reference), their targets and our peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
reps=${REPS:-5}
need vipsthumbnail libvips-tools
need identify imagemagick
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_pictures >/dev/null
bench=build/bench/bench_pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_note

echo "Making 100 photographs of 4000x3000..."
"$bench" make "$work/in" 100 4000 3000
mkdir -p "$work/vips"
# Both read from a warm cache.
cat "$work"/in/*.jpg >/dev/null
ours=(); vips=(); peaks=(); vpeaks=()
for ((r = 0; r < reps; r++)); do
  timed ms peak "$bench" fit "$work/ours" "$work"/in/*.jpg
  ours+=("$ms"); peaks+=("$peak")
  timed ms peak env VIPS_CONCURRENCY=1 vipsthumbnail --vips-concurrency=1 -s 1024x768 -o "$work/vips/%s.jpg[Q=85]" "$work"/in/*.jpg
  vips+=("$ms"); vpeaks+=("$peak")
done
ours_ms=$(median "${ours[@]}"); vips_ms=$(median "${vips[@]}"); peak=$(median "${peaks[@]}")
ratio=$(awk -v a="$ours_ms" -v b="$vips_ms" 'BEGIN { printf "%.2f", a / b }')
echo "fit 100 photographs: ours ${ours_ms} ms, vipsthumbnail ${vips_ms} ms (medians of $reps), peak memory ${peak} MB (vipsthumbnail $(median "${vpeaks[@]}") MB)"
echo "ratio fit (ours / vipsthumbnail): $ratio (target <= 0.6, < 64 MB)"
result "photo fit + sharpen + save" "100 x 4000x3000" "${ours_ms} ms" "vipsthumbnail ${vips_ms} ms" "$ratio" "<= 0.6, < 64 MB" "$peak MB"
if ! target_met "$ratio" "$peak" "<= 0.6, < 64 MB"; then
  why "photo fit + sharpen + save" "$(load_note); of one run, $(perf_summary "$bench" fit "$work/ours" "$work"/in/*.jpg)"
fi

echo "Making 1,000 JPEG files..."
for size in "640 480" "1024 768" "480 640" "1600 1200" "300 200"; do
  set -- $size
  "$bench" make "$work/seed-$1x$2" 1 "$1" "$2"
  "$bench" copies "$work/seed-$1x$2/photo0000.jpg" "$work/info-$1x$2" 200
done
files=("$work"/info-*/*.jpg)
cat "${files[@]}" >/dev/null
ours=(); ref=(); peaks=()
for ((r = 0; r < reps; r++)); do
  timed ms peak "$bench" info "${files[@]}"
  ours+=("$ms"); peaks+=("$peak")
  timed ms ipeak identify -ping -format '%w %h\n' "${files[@]}"
  ref+=("$ms")
done
ours_ms=$(median "${ours[@]}"); ref_ms=$(median "${ref[@]}")
ratio=$(awk -v a="$ours_ms" -v b="$ref_ms" 'BEGIN { printf "%.2f", a / b }')
echo "file info of ${#files[@]} JPEG files: ours ${ours_ms} ms, identify -ping ${ref_ms} ms (medians of $reps)"
echo "ratio info (ours / identify -ping): $ratio (target < 1)"
result "picture file info" "${#files[@]} JPEG files" "${ours_ms} ms" "identify -ping ${ref_ms} ms" "$ratio" "< 1" "$(median "${peaks[@]}") MB"
if ! target_met "$ratio" 0 "< 1"; then
  why "picture file info" "$(load_note); of one run, $(perf_summary "$bench" info "${files[@]}")"
fi
load_note
