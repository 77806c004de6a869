#!/usr/bin/env bash
# A text-only response run over 500 enquiries with 10 hotlist properties
# each, timed as a whole process (start, open the data location, the run,
# exit), against sqlite3 running the same list query, property queries and
# outbox inserts, each on a fresh copy of the same database, the medians of
# REPS runs (default 5). Prints the ratio beside its target (<= 2) and the
# run's own time inside the process.
# Usage: bench/run-enquiryresponses.sh [enquiries] [hotlist rows]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
enquiries=${1:-500}; per=${2:-10}; reps=${REPS:-5}
need sqlite3
bench_setup bench_enquiryresponses
echo "making 5000 properties and $enquiries enquiries with $per hotlist rows each ..."
"$bench" make "$work/loc" "$enquiries" "$per" "$work/ref.sql"
db="$work/loc/Data/properties.sqlite"
cp "$db" "$work/pristine.sqlite"
ours=(); ref=(); peaks=(); inside=(); ok=yes
for ((r = 0; r < reps; r++)); do
  cp "$work/pristine.sqlite" "$db"
  cp "$work/pristine.sqlite" "$work/ref.sqlite"
  rm -rf "$work/out-folder"; mkdir "$work/out-folder"
  time_ref sqlite3 "$work/ref.sqlite" < "$work/ref.sql"
  time_ours "$bench" run "$work/loc" "$work/out-folder" 2>"$work/err"
  read -r rows secs < "$work/out"; inside+=("$secs")
  ref_rows=$(sqlite3 "$work/ref.sqlite" "SELECT COUNT(*) FROM Emails")
  [[ $rows == "$enquiries" && $ref_rows == "$enquiries" ]] || ok=NO
done
cat "$work/err"
echo "outbox rows $enquiries on both sides: $ok"
report "response run" "$enquiries enquiries" "sqlite3" "<= 2" "the run inside the process"
load_note
[[ $ok == yes ]]
