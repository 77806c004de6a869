#!/usr/bin/env bash
# ZipFolder of 2,000 JPEG photographs against "zip -q -7 -r" of the same
# folder, both timed as whole processes, the medians of REPS runs (default 5);
# prints the time ratio beside its target (<= 1.2) and ZipFolder's time
# inside its process.
# Usage: bench/run-zipfolder.sh [count]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-2000}; reps=${REPS:-5}
need zip
bench_setup bench_zipfolder
"$bench" make "$work/pictures" "$count"
cat "$work"/pictures/* >/dev/null
ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  rm -f "$work/ours.zip" "$work/ref.zip"   # zip would update an archive that is there
  cd "$work/pictures"
  time_ref zip -q -7 -r "$work/ref.zip" .
  cd - >/dev/null
  time_ours "$bench" zip "$work/ours.zip" "$work/pictures"
  inside+=("$(cat "$work/out")")
done
echo "archives: zip $(stat -c %s "$work/ref.zip") bytes, ours $(stat -c %s "$work/ours.zip") bytes"
report "zip folder" "$count pictures" "zip -7 -r" "<= 1.2" "ZipFolder inside its process"
load_note
