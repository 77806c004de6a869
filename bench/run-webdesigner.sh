#!/usr/bin/env bash
# The web design editor on a design of 2,000 files (about 50 MB), each job
# timed as a whole process against the tools doing the same work, the medians
# of REPS runs (default 5):
#  1. open and save: the design unpacked, copied as the snapshot and saved,
#     against "unzip -q", "cp -r" and "zip -q -1 -r" (target <= 1.3);
#  2. open and the unchanged check: unpacked, copied and compared, against
#     "unzip -q", "cp -r" and "diff -rq" (target <= 1.3).
# The save and the check alone, timed inside the process, are printed beside.
# Usage: bench/run-webdesigner.sh [count]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-2000}; reps=${REPS:-5}
need zip
need unzip
bench_setup bench_webdesigner
echo "making a design of $count files ..."
"$bench" make "$work" "$count"
design="$work/design.vwd"
cat "$design" >/dev/null

unpack_and_copy() {   # sets ms1 and ms2: unzip into $work/a, cp -r to $work/b
  rm -rf "$work/a" "$work/b"
  timed ms1 peak unzip -q "$design" -d "$work/a"
  timed ms2 peak cp -r "$work/a" "$work/b"
}

ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  rm -f "$work/ref.zip" "$work/ours.vwd"
  unpack_and_copy
  cd "$work/a"
  timed ms3 peak zip -q -1 -r "$work/ref.zip" .
  cd - >/dev/null
  ref+=($(( ms1 + ms2 + ms3 )))
  time_ours "$bench" save "$design" "$work/ours.vwd"
  inside+=("$(cat "$work/out")")
done
echo "archives: zip $(stat -c %s "$work/ref.zip") bytes, ours $(stat -c %s "$work/ours.vwd") bytes"
report "web design, open and save" "$count files" "unzip+cp+zip -1" "<= 1.3" "SaveWebDesign inside the process"

ours=(); ref=(); peaks=(); inside=(); ok=yes
for ((r = 0; r < reps; r++)); do
  unpack_and_copy
  timed ms3 peak diff -rq "$work/a" "$work/b"
  ref+=($(( ms1 + ms2 + ms3 )))
  time_ours "$bench" compare "$design"
  read -r state secs < "$work/out"; inside+=("$secs")
  [[ $state == unchanged ]] || ok=NO
done
echo "the opened design counts as unchanged: $ok"
report "web design, open and check" "$count files" "unzip+cp+diff -rq" "<= 1.3" "IsModified inside the process"
load_note
[[ $ok == yes ]]
