#!/usr/bin/env bash
# The contacts windows over 50,000 contacts and 5,000 companies, each timed
# as a whole process (start, open the data location, the window shown
# offscreen with its grid filled, exit) against sqlite3 running the statements
# the program ran (written by a first run, not timed) to /dev/null, the
# medians of REPS runs (default 5):
#  1. the Contacts Manager to its filled grid,
#  2. the Companies window to its filled grid,
#  3. the contact picker opening,
#  4. the Contacts Manager and then a last-name search (sqlite3 runs both queries).
# Prints the ratios beside their target (<= 1.5), the window's own time inside
# the process and the peak memory (target under 100 MB), where the process
# spends its time (phases timed inside it), and beside each the floor Qt sets:
# the same program showing an empty table window of the same kind (tool bar,
# the companies' column headings, no rows, no data location), timed in the
# same runs, also printed as an information row after the companies window;
# a row short of its target says what the floor is made of, phase by phase
# with the page faults of each.
# Usage: bench/run-contactswindow.sh [contacts] [companies]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-50000}; companies=${2:-5000}; reps=${REPS:-5}
need sqlite3
bench_setup bench_contactswindow vorn
# Timed as the program: the benchmark must load what the program loads.
same_libraries "$bench" build/src/app/vorn
echo "making $count contacts and $companies companies ..."
"$bench" make "$work/loc" "$count" "$companies"
db="$work/loc/Data/properties.sqlite"
cat "$db" >/dev/null
ok=yes

compare() {   # job inside-label bench-arguments...
  local job=$1 label=$2 sql="$work/statements.sql" rows secs ms peak refms floorms floorpeak
  shift 2
  "$bench" "$@" "$sql" >/dev/null
  ours=(); ref=(); peaks=(); inside=(); floors=(); floorpeaks=()
  for ((n = 0; n < reps; n++)); do
    time_ref sqlite3 "$db" < "$sql"
    time_floor "$bench" floor
    time_ours "$bench" "$@"
    read -r rows secs < "$work/out"; inside+=("$secs")
    [[ $rows -gt 0 ]] || ok=NO
  done
  refms=$(median "${ref[@]}"); floorms=$(median "${floors[@]}"); floorpeak=$(median "${floorpeaks[@]}")
  floor_note="floor: an empty Qt table window $floorms ms = $(ratio "$floorms" "$refms")x sqlite3 (ours $(ratio "$(median "${ours[@]}")" "$floorms")x the floor), made of: $(floor_profile)"
  report "$job" "$rows rows" "sqlite3" "<= 1.5, < 100 MB" "$label"
  floor_note=""
  if [[ $job == "companies window" ]]; then
    result "floor: an empty Qt table window (information)" "no rows" "$floorms ms" "sqlite3 $refms ms" \
      "$(ratio "$floorms" "$refms")" "-" "$floorpeak MB"
  fi
}

compare "contacts window" "the window inside the process" window "$work/loc" "$count"
compare "companies window" "the window inside the process" companies "$work/loc" "$companies"
compare "contact picker" "the picker inside the process" picker "$work/loc"
compare "contacts window, last-name search" "the search alone inside the process" search "$work/loc"
echo "every window filled: $ok"
load_note
[[ $ok == yes ]]
