#!/usr/bin/env bash
# The enquiries window, each job timed as a whole process against sqlite3
# running the statements the window ran (written by a first run, not timed),
# the medians of REPS runs (default 5):
#  1. opened over 10,000 enquiries with 50 hotlist rows each, its list and the
#     first enquiry's hotlist filled and painted (target <= 1.5, under 100 MB);
#  2. opened on an enquiry with 2,000 hotlist rows (of 1,000 enquiries), the
#     hotlist grid filled (target <= 1.5, under 100 MB);
#  3. moved through 1,000 enquiries, each move reloading the hotlist grid, the
#     screen catching up once at the end (target <= 3, under 300 MB), with,
#     for information, the time a move takes when the window paints after each.
# The reference is the window's own statements as it ran them: the list reads
# the columns its grid shows without ORDER BY (the window puts the rows newest
# first itself, after the read), the hotlist all the columns its grid can show.
# Beside the opening rows: where the process spends its time (phases timed
# inside it) and the floor Qt sets, the same program showing an empty window
# of the same kind (a tool bar and two empty tables), timed in the same runs.
# Usage: bench/run-enquirieswindow.sh [enquiries] [hotlist rows] [moves] [large hotlist]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
enquiries=${1:-10000}; per=${2:-50}; moves=${3:-1000}; large=${4:-2000}; reps=${REPS:-5}
need sqlite3
bench_setup bench_enquirieswindow vorn
# Timed as the program: the benchmark must load what the program loads.
same_libraries "$bench" build/src/app/vorn
echo "making 5000 properties and $enquiries enquiries with $per hotlist rows each ..."
"$bench" make "$work/loc" "$enquiries" "$per"
echo "making 5000 properties and 1000 enquiries, the first shown with $large hotlist rows ..."
"$bench" make "$work/large" 1000 "$per" "$large"
ok=yes

opened() {   # job location expected-hotlist-rows
  local job=$1 loc=$2 expect=$3 db="$2/Data/properties.sqlite" rows hotlist secs ms peak refms floorms
  "$bench" open "$loc" "$work/open.sql" >/dev/null
  ours=(); ref=(); peaks=(); inside=(); floors=(); floorpeaks=()
  for ((r = 0; r < reps; r++)); do
    time_ref sqlite3 "$db" < "$work/open.sql"
    time_floor "$bench" floor
    time_ours "$bench" open "$loc"
    read -r rows hotlist secs < "$work/out"; inside+=("$secs")
    [[ $hotlist == "$expect" ]] || ok=NO
  done
  refms=$(median "${ref[@]}"); floorms=$(median "${floors[@]}")
  floor_note="sqlite3 runs the statements the window ran (its list: the grid's columns, unordered; the window orders the rows itself); floor: an empty Qt window with two tables $floorms ms = $(ratio "$floorms" "$refms")x sqlite3 (ours $(ratio "$(median "${ours[@]}")" "$floorms")x the floor), made of: $(floor_profile)"
  report "$job" "$rows enquiries, $hotlist hotlist rows" "sqlite3" "<= 1.5, < 100 MB" "the window opened inside the process"
  floor_note=""
}

opened "enquiries window, opened" "$work/loc" "$per"
opened "enquiries window, large hotlist" "$work/large" "$large"

db="$work/loc/Data/properties.sqlite"
# A first run, not timed, writes the reference for the enquiries the window visits.
"$bench" show "$work/loc" "$moves" "$work/ref.sql" >/dev/null
ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  time_ref sqlite3 "$db" < "$work/ref.sql"
  time_ours "$bench" show "$work/loc" "$moves"
  read -r visited hotlist secs < "$work/out"; inside+=("$secs")
  [[ $hotlist == "$per" ]] || ok=NO
done
echo "the same moves painting after each one (information): $("$bench" paint "$work/loc" "$moves") ms a move"
report "enquiries window, moves" "$visited of $enquiries" "sqlite3" "<= 3, < 300 MB" "the window opened and moved inside the process"
echo "every hotlist shows the rows made for it: $ok"
load_note
[[ $ok == yes ]]
