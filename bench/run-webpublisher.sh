#!/usr/bin/env bash
# The web publisher focusing a category whose query selects 10,000 of 50,000
# properties, among 500 categories: the program started, the publisher window
# opened (offscreen) and the category focused, timed as a whole process,
# against sqlite3 running that query to /dev/null, the medians of REPS runs
# (default 5). Prints the ratio beside its target (<= 2) and the focusing
# alone, timed inside the process.
# Usage: bench/run-webpublisher.sh [properties] [categories]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-50000}; categories=${2:-500}; reps=${REPS:-5}
need sqlite3
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_webpublisher >/dev/null
bench=build/bench/bench_webpublisher
export VORN_SYSTEM_DIR="$PWD/system"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_note
echo "making $count properties and $categories categories ..."
"$bench" make "$work" "$count" "$categories"
db="$work/loc/Data/properties.sqlite"
cat "$db" >/dev/null
ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  timed ms peak sqlite3 "$db" < "$work/query.sql"
  ref+=("$ms")
  timed_keep "$work/out" ms peak "$bench" focus "$work"
  ours+=("$ms"); peaks+=("$peak")
  read -r rows secs < "$work/out"; inside+=("$secs")
done
ours_ms=$(median "${ours[@]}"); ref_ms=$(median "${ref[@]}"); peak=$(median "${peaks[@]}")
r=$(ratio "$ours_ms" "$ref_ms")
echo "focus a category of $rows properties, $reps runs each, medians, whole processes"
echo "sqlite3: ${ref_ms} ms"
echo "ours:    ${ours_ms} ms, peak ${peak} MB; the focusing alone inside the process $(median "${inside[@]}") s"
echo "ratio (ours / sqlite3): $r (target <= 2)"
result "web publisher, focus category" "$rows of $count" "${ours_ms} ms" "sqlite3 ${ref_ms} ms" "$r" "<= 2" "$peak MB"
load_note
