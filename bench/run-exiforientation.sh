#!/usr/bin/env bash
# EXIF orientation of 1,000 camera-like JPEGs of about 5 MB (5 GB in $TMPDIR)
# through our metadata library against exiv2 given all the files in one run,
# both timed as whole processes, alternating, files in the page cache, the
# medians of REPS runs (default 5); prints the speed ratio beside its target
# (> 1) and our reading alone, timed inside the process.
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
ours=(); ref=(); peaks=(); inside=(); ours_right=yes; ref_right=yes
for ((r = 0; r < reps; r++)); do
  for side in $(( r % 2 )) $(( 1 - r % 2 )); do
    if [[ $side == 0 ]]; then
      time_ours "$bench" read "$work/photos"
      inside+=("$(head -1 "$work/out")")
      tail -n +2 "$work/out" | cmp -s - "$work/photos/expected.txt" || ours_right=NO
    else
      # exiv2 warns about the maker note of every file on stderr.
      timed_keep "$work/out" ms peak exiv2 -g Exif.Image.Orientation -Pv "${names[@]}" 2>/dev/null
      ref+=("$ms")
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
result "EXIF orientation" "$files JPEGs of $size MB" "${ours_ms} ms" "exiv2 ${ref_ms} ms" "$speed (speed)" "> 1" "$peak MB"
load_note
[[ $ours_right == yes ]]
