#!/usr/bin/env bash
# Picture benchmarks against reference tools, measured in the same run:
#  1. 100 photographs of 4000x3000 fitted into 1024x768, sharpened, saved as
#     JPEG 85: our routines against vipsthumbnail, both single-threaded.
#  2. Size and depth of 1,000 JPEG files: GetImageFileInfo against identify -ping.
# Prints the time ratios (ours / reference) and our peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in vipsthumbnail identify; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/install-deps.sh" >&2; exit 1; }
done
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_pictures >/dev/null
bench=build/bench/bench_pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s%N; }

echo "Making 100 photographs of 4000x3000..."
"$bench" make "$work/in" 100 4000 3000
mkdir -p "$work/vips"

# Each tool once over the files first, so that both read from a warm cache.
cat "$work"/in/*.jpg >/dev/null

t0=$(now)
read -r _ours_ms peak_kb < <("$bench" fit "$work/ours" "$work"/in/*.jpg)
t1=$(now)
VIPS_CONCURRENCY=1 vipsthumbnail --vips-concurrency=1 -s 1024x768 -o "$work/vips/%s.jpg[Q=85]" "$work"/in/*.jpg
t2=$(now)
ours=$(( (t1 - t0) / 1000000 )); vips=$(( (t2 - t1) / 1000000 ))
echo "fit 100 photographs: ours ${ours} ms, vipsthumbnail ${vips} ms, peak memory $(( peak_kb / 1024 )) MB"
awk -v a="$ours" -v b="$vips" 'BEGIN { printf "ratio fit (ours / vipsthumbnail): %.2f (target <= 1.5)\n", a / b }'
[ "$(( peak_kb / 1024 ))" -lt 150 ] && echo "peak memory under 150 MB: yes" || echo "peak memory under 150 MB: NO"

echo "Making 1,000 JPEG files..."
for size in "640 480" "1024 768" "480 640" "1600 1200" "300 200"; do
  set -- $size
  "$bench" make "$work/seed-$1x$2" 1 "$1" "$2"
  "$bench" copies "$work/seed-$1x$2/photo0000.jpg" "$work/info-$1x$2" 200
done
files=("$work"/info-*/*.jpg)
cat "${files[@]}" >/dev/null
t0=$(now)
"$bench" info "${files[@]}" >/dev/null
t1=$(now)
identify -ping -format '%w %h\n' "${files[@]}" >/dev/null
t2=$(now)
ours=$(( (t1 - t0) / 1000000 )); ref=$(( (t2 - t1) / 1000000 ))
echo "file info of ${#files[@]} JPEG files: ours ${ours} ms, identify -ping ${ref} ms"
awk -v a="$ours" -v b="$ref" 'BEGIN { printf "ratio info (ours / identify -ping): %.2f (target < 1)\n", a / b }'
