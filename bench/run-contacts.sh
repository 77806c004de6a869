#!/usr/bin/env bash
# Contacts, each side timed as a whole process, the medians of REPS runs
# (default 5):
#  1. ImportContact of 10,000 contacts into 50,000 (half duplicates, Yes to
#     all) against sqlite3 running the same look-ups and writes, one
#     transaction per contact, each on a fresh copy of the same database.
#  2. RefreshContactGrid over all contacts against sqlite3 running the same
#     query to /dev/null.
# No target is set for either; the work inside the program is printed beside.
# Usage: bench/run-contacts.sh [existing contacts] [imported contacts]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
existing=${1:-50000}; imported=${2:-10000}; reps=${REPS:-5}
need sqlite3
bench_setup bench_contacts
echo "making $existing contacts ..."
"$bench" make "$work/loc" "$existing" "$imported" "$work/import.sql"
db="$work/loc/Data/properties.sqlite"
cp "$db" "$work/pristine.sqlite"
ours=(); ref=(); peaks=(); inside=(); ok=yes
for ((r = 0; r < reps; r++)); do
  cp "$work/pristine.sqlite" "$db"
  cp "$work/pristine.sqlite" "$work/ref.sqlite"
  time_ref sqlite3 "$work/ref.sqlite" < "$work/import.sql"
  time_ours "$bench" import "$work/loc" "$existing" "$imported"
  read -r total failed questions secs < "$work/out"; inside+=("$secs")
  ref_total=$(sqlite3 "$work/ref.sqlite" "SELECT COUNT(*) FROM Contacts")
  [[ $total == $(( existing + imported / 2 )) && $ref_total == "$total" && $failed == 0 ]] || ok=NO
done
echo "contacts after the import as expected ($(( existing + imported / 2 )), sqlite3 the same): $ok; questions asked: $questions"
report "import contacts" "$imported into $existing, half duplicates" "sqlite3, the same look-ups and writes, one transaction per contact" "-" "ImportContact inside the process"

ours=(); ref=(); peaks=(); inside=()
# A first run, not timed, writes the grid's statement for sqlite3.
"$bench" grid "$work/loc" "$work/grid.sql" >/dev/null
for ((r = 0; r < reps; r++)); do
  time_ref sqlite3 "$db" < "$work/grid.sql"
  time_ours "$bench" grid "$work/loc"
  read -r rows secs < "$work/out"; inside+=("$secs")
done
report "contact grid" "$rows rows" "sqlite3" "-" "RefreshContactGrid inside the process"
load_note
[[ $ok == yes ]]
