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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_zipfolder >/dev/null
bench=$PWD/build/bench/bench_zipfolder
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_note
"$bench" make "$work/pictures" "$count"
cat "$work"/pictures/* >/dev/null
ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  rm -f "$work/ours.zip" "$work/ref.zip"   # zip would update an archive that is there
  cd "$work/pictures"
  timed ms peak zip -q -7 -r "$work/ref.zip" .
  ref+=("$ms")
  cd - >/dev/null
  timed_keep "$work/out" ms peak "$bench" zip "$work/ours.zip" "$work/pictures"
  ours+=("$ms"); peaks+=("$peak"); inside+=("$(cat "$work/out")")
done
ours_ms=$(median "${ours[@]}"); ref_ms=$(median "${ref[@]}"); peak=$(median "${peaks[@]}")
r=$(ratio "$ours_ms" "$ref_ms")
echo "$count pictures, $reps runs each, medians, whole processes"
echo "zip -7 -r: ${ref_ms} ms, $(stat -c %s "$work/ref.zip") bytes"
echo "ZipFolder: ${ours_ms} ms, $(stat -c %s "$work/ours.zip") bytes, peak ${peak} MB"
echo "ZipFolder inside its process: $(median "${inside[@]}") s"
echo "time ratio (ours / zip): $r (target <= 1.2)"
result "zip folder" "$count pictures" "${ours_ms} ms" "zip -7 -r ${ref_ms} ms" "$r" "<= 1.2" "$peak MB"
load_note
