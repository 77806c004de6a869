#!/usr/bin/env bash
# The enquiries window over 10,000 enquiries with 50 hotlist rows each: the
# program started, the window opened (offscreen) and moved through 1,000
# enquiries (each move reloading the hotlist grid), timed as a whole process,
# against sqlite3 running the list query and the same 1,000 hotlist queries,
# the medians of REPS runs (default 5). Prints the ratio beside its target
# (<= 3, under 300 MB), the window's own time inside the process and, for
# information, the time a move takes when the window paints after each one.
# Usage: bench/run-enquirieswindow.sh [enquiries] [hotlist rows] [moves]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
enquiries=${1:-10000}; per=${2:-50}; moves=${3:-1000}; reps=${REPS:-5}
need sqlite3
bench_setup bench_enquirieswindow vorn
# Timed as the program: the benchmark must load what the program loads.
same_libraries "$bench" build/src/app/vorn
echo "making 5000 properties and $enquiries enquiries with $per hotlist rows each ..."
"$bench" make "$work/loc" "$enquiries" "$per"
db="$work/loc/Data/properties.sqlite"
# A first run, not timed, writes the reference for the enquiries the window visits.
"$bench" show "$work/loc" "$moves" "$work/ref.sql" >/dev/null
ours=(); ref=(); peaks=(); inside=(); ok=yes
for ((r = 0; r < reps; r++)); do
  time_ref sqlite3 "$db" < "$work/ref.sql"
  time_ours "$bench" show "$work/loc" "$moves"
  read -r visited hotlist secs < "$work/out"; inside+=("$secs")
  [[ $hotlist == "$per" ]] || ok=NO
done
echo "last hotlist shows $per rows: $ok"
echo "the same moves painting after each one (information): $("$bench" paint "$work/loc" "$moves") ms a move"
report "enquiries window, moves" "$visited of $enquiries" "sqlite3" "<= 3, < 300 MB" "the window opened and moved inside the process"
load_note
[[ $ok == yes ]]
