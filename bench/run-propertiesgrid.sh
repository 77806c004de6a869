#!/usr/bin/env bash
# The properties grid over 50,000 properties:
#  1. a column filter, sorts, grouping and GetDisplayedPropertyIDs on the list
#     in memory, against the same queries run by SQLite on an in-memory copy of
#     the list in the same process (in-process by nature: the grid works on
#     rows already read; goal at most 2 times), once;
#  2. the list read and its text export of 40 columns, against
#     "sqlite3 -csv" running the list query to a file, and
#  3. a search with every criterion, against sqlite3 running the generated SQL,
#     both sides timed as whole processes, the medians of REPS runs (default 5),
#     goal at most 1.5 times; the work alone, timed inside the process, beside.
# Usage: bench/run-propertiesgrid.sh [count]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-50000}; reps=${REPS:-5}
need sqlite3
bench_setup bench_propertiesgrid
echo "making $count properties ..."
db="$work/properties.sqlite"
"$bench" make "$db" "$count" "$work"
cat "$db" >/dev/null
"$bench" grid "$db"

ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  time_ref sqlite3 "$db" < "$work/export.sql"
  time_ours "$bench" export "$db" "$work/export.txt"
  inside+=("$(cat "$work/out")")
done
report "text export of 40 columns" "$count properties" "sqlite3 -csv" "<= 1.5" "the export alone inside the process"

ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  time_ref sqlite3 "$db" < "$work/search.sql"
  time_ours "$bench" search "$db"
  read -r rows secs < "$work/out"; inside+=("$secs")
done
ref_rows=$(sqlite3 "$db" < "$work/search.sql" | wc -l)
echo "search found $rows properties (sqlite3 $ref_rows)"
report "search with every criterion" "$count properties" "sqlite3" "<= 1.5" "the search alone inside the process"
load_note
[[ $rows == "$ref_rows" ]]
