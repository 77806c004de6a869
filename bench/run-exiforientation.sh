#!/usr/bin/env bash
# EXIF orientation of 1,000 camera-like JPEGs of about 5 MB (5 GB in $TMPDIR)
# through our metadata library against exiv2 given all the files in one run,
# both timed as whole processes, alternating, files in the page cache, the
# medians of REPS runs (default 5); prints the speed ratio beside its target
# (> 1) and our reading alone, timed inside the process. Also timed in the
# same runs: the same program given an empty folder (its start: Qt and its
# libraries, nothing read), the floor under ours. A row short of its target
# says where the time goes: that floor, the reading inside the process,
# processor times, system calls and bytes read by each side, and a profile.
# Usage: bench/run-exiforientation.sh [files [megabytes]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
files=${1:-1000}; mb=${2:-5}; reps=${REPS:-${REPEAT:-5}}
need exiv2
bench_setup bench_exiforientation
size=$("$bench" make "$work/photos" "$files" "$mb")
names=("$work"/photos/IMG_*.JPG)
cat "${names[@]}" >/dev/null
mkdir "$work/none"
ours=(); ref=(); peaks=(); inside=(); ours_right=yes; ref_right=yes
floors=(); floorpeaks=(); ourcpu=(); refcpu=(); floorcpu=()
for ((r = 0; r < reps; r++)); do
  for side in $(( r % 2 )) $(( 1 - r % 2 )); do
    if [[ $side == 0 ]]; then
      time_ours "$bench" read "$work/photos"
      ourcpu+=("$last_cpu")
      inside+=("$(head -1 "$work/out")")
      tail -n +2 "$work/out" | cmp -s - "$work/photos/expected.txt" || ours_right=NO
      time_floor "$bench" read "$work/none"
      floorcpu+=("$last_cpu")
    else
      # exiv2 warns about the maker note of every file on stderr.
      timed_keep "$work/out" ms peak exiv2 -g Exif.Image.Orientation -Pv "${names[@]}" 2>/dev/null
      ref+=("$ms"); refcpu+=("$last_cpu")
      awk '{ print $NF }' "$work/out" | cmp -s - "$work/photos/expected.txt" || ref_right=NO
    fi
  done
done
ours_ms=$(median "${ours[@]}"); ref_ms=$(median "${ref[@]}"); peak=$(median "${peaks[@]}")
speed=$(ratio "$ref_ms" "$ours_ms")
echo "$files files of $size MB, $reps runs each, medians, whole processes"
echo "exiv2: ${ref_ms} ms (orientations right: $ref_right)"
echo "ours:  ${ours_ms} ms, peak ${peak} MB (orientations right: $ours_right); the reading alone inside the process $(median "${inside[@]}") s"
echo "speed ratio (exiv2 time / our time): $speed (target > 1)"
floor_ms=$(median "${floors[@]}"); inside_ms=$(awk -v s="$(median "${inside[@]}")" 'BEGIN { printf "%d", s * 1000 }')
cpu_note="processor time ours $(median "${ourcpu[@]}") ms, exiv2 $(median "${refcpu[@]}") ms"
echo "floor: the same program given an empty folder (its start, $(ldd "$bench" | wc -l) libraries, nothing read): ${floor_ms} ms," \
  "processor $(median "${floorcpu[@]}") ms; $cpu_note"
result "EXIF orientation" "$files JPEGs of $size MB" "${ours_ms} ms" "exiv2 ${ref_ms} ms" "$speed (speed)" "> 1" "$peak MB"
if ! target_met "$speed" "$peak" "> 1"; then
  text="$(load_note); of ours ${ours_ms} ms against exiv2's ${ref_ms} ms: the process start alone"
  text+=" (Qt and $(ldd "$bench" | wc -l) libraries against exiv2's $(ldd "$(command -v exiv2)" | wc -l), an empty folder listed) ${floor_ms} ms"
  text+=" ($(ratio "$floor_ms" "$ref_ms") x exiv2's whole run; processor $(median "${floorcpu[@]}") ms), the reading of the $files files"
  text+=" inside the process ${inside_ms} ms, the rest (the listing, printing, exit) $(( ours_ms - floor_ms - inside_ms )) ms; $cpu_note;"
  text+=" ours $(io_summary "$bench" read "$work/photos"), exiv2 $(io_summary exiv2 -g Exif.Image.Orientation -Pv "${names[@]}");"
  text+=" of one run of ours, $(perf_summary "$bench" read "$work/photos")"
  why "EXIF orientation" "$text"
fi
load_note
[[ $ours_right == yes ]]
