#!/usr/bin/env bash
# The property list of 50,000 properties: the program from start to the list
# shown (offscreen) and back out, against sqlite3 running the same list query
# with its output to /dev/null; both timed as whole processes, the median of
# REPS runs (default 5). RefreshPropertiesQuery alone is timed inside a separate
# run of the program and printed beside it, labelled; it is not part of the ratio.
# Usage: bench/run-propertylist.sh [count]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-50000}; reps=${REPS:-5}
need sqlite3
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_propertylist >/dev/null
bench=build/bench/bench_propertylist
export VORN_SYSTEM_DIR="$PWD/system"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_note
echo "making $count properties ..."
"$bench" make "$work/loc" "$count"
"$bench" sql > "$work/list.sql"
file="$work/loc/Data/properties.sqlite"
cat "$file" >/dev/null
ours=(); ref=(); peaks=(); refresh=()
for ((r = 0; r < reps; r++)); do
  timed ms peak sqlite3 "$file" < "$work/list.sql"
  ref+=("$ms")
  t0=$(now)
  read -r rows < <(/usr/bin/time -f '%M' -o "$work/peak" "$bench" show "$work/loc")
  t1=$(now)
  ours+=($(( (t1 - t0) / 1000000 ))); peaks+=($(( $(tail -1 "$work/peak") / 1024 )))
  read -r _ secs < <("$bench" refresh "$work/loc")
  refresh+=("$secs")
done
ours_ms=$(median "${ours[@]}"); ref_ms=$(median "${ref[@]}"); peak=$(median "${peaks[@]}")
ratio=$(awk -v a="$ours_ms" -v b="$ref_ms" 'BEGIN { printf "%.2f", a / b }')
echo "sqlite3 list query: ${ref_ms} ms (median of $reps, whole process)"
echo "program start to $rows rows shown and exit: ${ours_ms} ms (median of $reps, whole process), peak ${peak} MB"
echo "in-process, not in the ratio: RefreshPropertiesQuery alone $(median "${refresh[@]}") s (median of $reps, separate runs)"
echo "ratio: $ratio (target <= 1.0, < 120 MB)"
result "property list" "$count" "${ours_ms} ms" "sqlite3 ${ref_ms} ms" "$ratio" "<= 1.0, < 120 MB" "$peak MB"
load_note
