#!/usr/bin/env bash
# Deleting a location used by 50,000 properties and 1,000 enquiries, through
# the lookup lists editor's delete (the program started, the data location
# opened, the delete, exit), against sqlite3 running the same statements in
# one transaction, both timed as whole processes, each on a fresh copy of the
# same database, the medians of REPS runs (default 5). Prints the ratio beside
# its target (<= 1.5) and the delete alone, timed inside the process.
# Usage: bench/run-lookupdelete.sh [properties] [enquiries]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-50000}; enquiries=${2:-1000}; reps=${REPS:-5}
need sqlite3
bench_setup bench_lookupdelete
echo "making $count properties and $enquiries enquiries, all on one location ..."
"$bench" make "$work/pristine.sqlite" "$count" "$enquiries" "$work/delete.sql"
mkdir -p "$work/loc/Data"
db="$work/loc/Data/properties.sqlite"
counts="SELECT COUNT(*) FROM Properties WHERE LocationID IS NULL; SELECT COUNT(*) FROM EnquiryLocations; SELECT COUNT(*) FROM Locations;"
ours=(); ref=(); peaks=(); inside=(); same=yes
for ((r = 0; r < reps; r++)); do
  cp "$work/pristine.sqlite" "$db"
  cp "$work/pristine.sqlite" "$work/ref.sqlite"
  time_ref sqlite3 "$work/ref.sqlite" < "$work/delete.sql"
  time_ours "$bench" delete "$work/loc"
  inside+=("$(cat "$work/out")")
  [[ $(sqlite3 "$db" "$counts") == "$(sqlite3 "$work/ref.sqlite" "$counts")" ]] || same=NO
done
echo "the same rows on both sides: $same"
report "delete location" "$count properties x $enquiries enquiries" "sqlite3" "<= 1.5" "the delete alone inside the process"
load_note
[[ $same == yes ]]
