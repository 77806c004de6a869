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
bench_setup bench_propertylist
echo "making $count properties ..."
"$bench" make "$work/loc" "$count"
"$bench" sql > "$work/list.sql"
file="$work/loc/Data/properties.sqlite"
cat "$file" >/dev/null
ours=(); ref=(); peaks=(); refresh=()
for ((r = 0; r < reps; r++)); do
  time_ref sqlite3 "$file" < "$work/list.sql"
  time_ours "$bench" show "$work/loc"
  read -r rows < "$work/out"
  read -r _ secs parts < <("$bench" refresh "$work/loc")
  refresh+=("$secs")
done
echo "in-process, not in the ratio: RefreshPropertiesQuery alone $(median "${refresh[@]}") s (median of $reps, separate runs), read in $parts part(s)"
echo "ours: program start to $rows rows shown (offscreen) and exit"
report "property list" "$count" "sqlite3 same query" "<= 1.0, < 120 MB"
load_note
