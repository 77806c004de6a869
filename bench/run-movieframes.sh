#!/usr/bin/env bash
# Video frames and web-page snapshots against reference tools, measured in the
# same run:
#  1. The frame at 10 per cent of a 60-second 1080p H.264 file: GetMovieFrameAtPercent
#     against "ffmpeg -ss T -i F -frames:v 1" (target: no slower, under 100 MB).
#  2. A warm snapshot of a local page (800 wide): THTMLImage against
#     "wkhtmltoimage --width 800 --height 600" (target: at most 1.5 times).
# Prints the time ratios (ours / reference) and our peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in ffmpeg wkhtmltoimage xvfb-run; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/install-deps.sh" >&2; exit 1; }
done
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_movieframes >/dev/null
bench=build/bench/bench_movieframes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s%N; }
runs=5

echo "Making a 60-second 1080p H.264 video..."
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 60 -c:v libx264 -preset veryfast \
  -pix_fmt yuv420p "$work/tour.mp4"
cat "$work/tour.mp4" >/dev/null
read -r ours peak_kb < <("$bench" frame "$work/tour.mp4" 10 "$runs")
t0=$(now)
for _ in $(seq "$runs"); do
  ffmpeg -loglevel error -ss 6 -i "$work/tour.mp4" -frames:v 1 -f null -
done
t1=$(now)
ref=$(awk -v t="$(( (t1 - t0) / 1000 ))" -v n="$runs" 'BEGIN { printf "%.1f", t / 1000 / n }')
echo "frame at 10%: ours ${ours} ms, ffmpeg ${ref} ms, memory of the frame work $(( peak_kb / 1024 )) MB"
awk -v a="$ours" -v b="$ref" 'BEGIN { printf "ratio frame (ours / ffmpeg): %.2f (target <= 1)\n", a / b }'
[ "$(( peak_kb / 1024 ))" -lt 100 ] && echo "peak memory under 100 MB: yes" || echo "peak memory under 100 MB: NO"

echo "Snapshots of a local page..."
{
  echo '<html><head><style>body{font-family:sans-serif;margin:20px} .card{border:1px solid #888;margin:8px;padding:8px}</style></head><body>'
  echo '<h1>Riverside Cottage</h1>'
  for i in $(seq 40); do echo "<div class=\"card\"><b>Room $i</b> 4.2m x 3.${i}m, south facing, double glazed.</div>"; done
  echo '</body></html>'
} >"$work/page.html"
read -r ours _peak < <(QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a "$bench" snapshot "$work/page.html" "$runs")
t0=$(now)
for i in $(seq "$runs"); do
  # Without a display of its own first: starting Xvfb would be counted against the reference.
  wkhtmltoimage --quiet --width 800 --height 600 "$work/page.html" "$work/ref$i.png" >/dev/null 2>&1 ||
    xvfb-run -a wkhtmltoimage --quiet --width 800 --height 600 "$work/page.html" "$work/ref$i.png" >/dev/null 2>&1
done
t1=$(now)
ref=$(awk -v t="$(( (t1 - t0) / 1000 ))" -v n="$runs" 'BEGIN { printf "%.1f", t / 1000 / n }')
echo "warm snapshot: ours ${ours} ms, wkhtmltoimage ${ref} ms"
awk -v a="$ours" -v b="$ref" 'BEGIN { printf "ratio snapshot (ours / wkhtmltoimage): %.2f (target <= 1.5)\n", a / b }'
