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
# A row short of its target says where the time goes (WHY lines): for the
# open, its phases beside the empty window's, processor times and a profile;
# for a step, its parts repainted alone and a profile of pan steps.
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
ours=(); ref=(); peaks=(); floors=(); floorpeaks=(); ourcpu=(); refcpu=(); floorcpu=()
for _ in 1 2 3 4 5; do
  time_ours "$bench" open "$work/photo.jpg"; ourcpu+=("$last_cpu")
  time_ref djpeg -outfile /dev/null "$work/photo.jpg"; refcpu+=("$last_cpu")
  time_floor "$bench" start; floorcpu+=("$last_cpu")
done
o=$(median "${ours[@]}"); r=$(median "${ref[@]}"); s=$(median "${floors[@]}"); ours_peak=$(median "${peaks[@]}")
ratio=$(ratio "$o" "$r")
echo "open to first paint: ours ${o} ms, djpeg ${r} ms, ratio ${ratio} (target <= 1.5), peak ${ours_peak} MB"
echo "  of which Qt's start and the empty window: ${s} ms (alone $(ratio "$s" "$r") x djpeg);" \
  "the picture's own part: $((o - s)) ms ($(awk -v a="$o" -v s="$s" -v b="$r" 'BEGIN { printf "%.2f", (a - s) / b }') x djpeg)"
profile=$(phase_profile); floor_phases=$(floor_profile)
cpu_note="processor time ours $(median "${ourcpu[@]}") ms, the empty window $(median "${floorcpu[@]}") ms, djpeg $(median "${refcpu[@]}") ms"
echo "  ours (medians): $profile"
echo "  the empty window (medians): $floor_phases"
echo "  $cpu_note"
echo "  load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
result "viewer open 24 MP" "6000x4000" "${o} ms" "djpeg ${r} ms" "$ratio" "<= 1.5" "${ours_peak} MB"
if ! target_met "$ratio" "$ours_peak" "<= 1.5"; then
  text="$(load_note); of ours ${o} ms against djpeg's ${r} ms: Qt's start and the empty viewer shown and painted ${s} ms"
  text+=" ($(ratio "$s" "$r") x djpeg alone; its phases: $floor_phases), the picture's own part $((o - s)) ms"
  text+=" ($(awk -v a="$o" -v s="$s" -v b="$r" 'BEGIN { printf "%.2f", (a - s) / b }') x djpeg; our phases: $profile);"
  text+=" $cpu_note; the picture's 6000x4000x4 bytes are fresh memory the decoder fills, where djpeg writes through a small buffer;"
  text+=" of one open, $(perf_summary "$bench" open "$work/photo.jpg")"
  why "viewer open 24 MP" "$text"
fi
"$bench" steps "$work/photo.jpg" | tee "$work/steps"
# A step short of its target: its parts, each repainted alone; for the pan
# step a profile of pan steps alone (the process's open of the picture is in it too).
while IFS=$'\t' read -r _ job _ ours_ms ref_ms step_ratio target peak; do
  target_met "$step_ratio" "${peak% MB}" "$target" && continue
  text="$(load_note); ours $ours_ms against $ref_ms; "
  if [[ $job == "viewer pan step" ]]; then
    parts=$(grep -A1 '^pan step' "$work/steps" | tail -1)
    text+="${parts#"${parts%%[! ]*}"}; the rest of a step is the scroll bar's move and Qt's pass over the window's changed parts;"
    text+=" of 2000 pan steps after the open, $(perf_summary "$bench" pan "$work/photo.jpg" 2000)"
  else
    parts=$(grep -A1 '^zoom step' "$work/steps" | tail -1)
    text+="${parts#"${parts%%[! ]*}"}; the rest of a step is the zoom's new layout, both scroll bars' moves and Qt's pass over the window's changed parts"
  fi
  why "$job" "$text"
done < <(grep '^RESULT' "$work/steps")
