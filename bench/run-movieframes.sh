#!/usr/bin/env bash
# Video frames and web-page snapshots against reference tools, each side timed
# as a whole process, the medians of REPS runs (default 5):
#  1. The frame at 10 per cent of a 60-second 1080p H.264 file: GetMovieFrameAtPercent
#     against "ffmpeg -ss T -i F -frames:v 1" (target: no slower; the frame work
#     under 100 MB beyond the libraries).
#  2. A snapshot of a local page (800 wide): THTMLImage, starting its browser
#     engine, against "wkhtmltoimage --width 800 --height 600" (target: at most
#     1.5 times), both on one Xvfb display started here.
# Our own times inside the process are printed beside: the frame alone, and a
# warm snapshot (the engine already running) for information. The floor under
# a snapshot, timed in the same runs: the same program taking an empty page
# (the engine's own start); a snapshot short of its target says, phase by
# phase, what of its time is Qt's start, the engine's start and the page.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
reps=${REPS:-5}
need ffmpeg
need wkhtmltoimage
need Xvfb xvfb
bench_setup bench_movieframes
xvfb=""
trap '[[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT

echo "Making a 60-second 1080p H.264 video..."
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 60 -c:v libx264 -preset veryfast \
  -pix_fmt yuv420p "$work/tour.mp4"
cat "$work/tour.mp4" >/dev/null
ours=(); ref=(); peaks=(); inside=(); work_kb=()
for ((r = 0; r < reps; r++)); do
  time_ours "$bench" frame "$work/tour.mp4" 10 1
  read -r frame_ms kb < "$work/out"; inside+=("$frame_ms"); work_kb+=("$kb")
  time_ref ffmpeg -loglevel error -ss 6 -i "$work/tour.mp4" -frames:v 1 -f null -
done
frame_mb=$(( $(median "${work_kb[@]}") / 1024 ))
echo "the frame work under 100 MB beyond the libraries: $([[ $frame_mb -lt 100 ]] && echo yes || echo NO) ($frame_mb MB)"
report "video frame at 10%" "1080p, 60 s" "ffmpeg" "<= 1, frame work < 100 MB" "the frame alone inside the process" ms

echo "Snapshots of a local page..."
{
  echo '<html><head><style>body{font-family:sans-serif;margin:20px} .card{border:1px solid #888;margin:8px;padding:8px}</style></head><body>'
  echo '<h1>Riverside Cottage</h1>'
  for i in $(seq 40); do echo "<div class=\"card\"><b>Room $i</b> 4.2m x 3.${i}m, south facing, double glazed.</div>"; done
  echo '</body></html>'
} >"$work/page.html"
# One display for both sides, started before the timing.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb=$!
for ((i = 0; i < 100; i++)); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export QTWEBENGINE_DISABLE_SANDBOX=1
echo '<html><body></body></html>' >"$work/empty.html"
ours=(); ref=(); peaks=(); inside=(); floors=(); floorpeaks=(); ourcpu=(); refcpu=(); floorcpu=()
for ((r = 0; r < reps; r++)); do
  time_ours "$bench" snapshot "$work/page.html" 0
  read -r cold _ _ < "$work/out"; inside+=("$cold"); ourcpu+=("$last_cpu")
  time_ref wkhtmltoimage --quiet --width 800 --height 600 "$work/page.html" "$work/ref$r.png"; refcpu+=("$last_cpu")
  time_floor "$bench" snapshot "$work/empty.html" 0; floorcpu+=("$last_cpu")
done
read -r _ warm _ < <("$bench" snapshot "$work/page.html" "$reps")
echo "a warm snapshot, the engine already running (information): $warm ms"
floorms=$(median "${floors[@]}"); refms=$(median "${ref[@]}")
# Processor time of the whole process tree (the engine's own processes included).
cpu_note="processor time ours $(median "${ourcpu[@]}") ms, the empty page $(median "${floorcpu[@]}") ms, wkhtmltoimage $(median "${refcpu[@]}") ms"
floor_note="floor: the engine's own start, an empty page taken, $floorms ms = $(ratio "$floorms" "$refms")x wkhtmltoimage (ours $(ratio "$(median "${ours[@]}")" "$floorms")x the floor), made of: $(floor_profile); a warm snapshot $warm ms; $cpu_note"
ours_profile=$(phase_profile)
own_why=1 report "web-page snapshot" "800 wide" "wkhtmltoimage" "<= 1.5" "the first snapshot inside the process" ms
snap_ratio=$(ratio "$(median "${ours[@]}")" "$refms")
if ! target_met "$snap_ratio" 0 "<= 1.5"; then
  why "web-page snapshot" "$(load_note); $floor_note; ours: $ours_profile; of one cold snapshot, $(perf_summary "$bench" snapshot "$work/page.html" 0)"
fi
floor_note=""
load_note
