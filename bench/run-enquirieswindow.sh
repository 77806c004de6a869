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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_enquirieswindow >/dev/null
bench=build/bench/bench_enquirieswindow
export VORN_SYSTEM_DIR="$PWD/system"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_note
echo "making 5000 properties and $enquiries enquiries with $per hotlist rows each ..."
"$bench" make "$work/loc" "$enquiries" "$per"
db="$work/loc/Data/properties.sqlite"
# A first run, not timed, writes the reference for the enquiries the window visits.
"$bench" show "$work/loc" "$moves" "$work/ref.sql" >/dev/null
ours=(); ref=(); peaks=(); inside=(); ok=yes
for ((r = 0; r < reps; r++)); do
  timed ms peak sqlite3 "$db" < "$work/ref.sql"
  ref+=("$ms")
  timed_keep "$work/out" ms peak "$bench" show "$work/loc" "$moves"
  ours+=("$ms"); peaks+=("$peak")
  read -r visited hotlist secs < "$work/out"; inside+=("$secs")
  [[ $hotlist == "$per" ]] || ok=NO
done
ours_ms=$(median "${ours[@]}"); ref_ms=$(median "${ref[@]}"); peak=$(median "${peaks[@]}")
r=$(ratio "$ours_ms" "$ref_ms")
echo "open and move through $visited enquiries, $reps runs each, medians, whole processes"
echo "sqlite3 list query and $visited hotlist queries: ${ref_ms} ms"
echo "ours: ${ours_ms} ms, peak ${peak} MB; the window opened and moved inside the process $(median "${inside[@]}") s"
echo "last hotlist shows $per rows: $ok"
echo "the same moves painting after each one (information): $("$bench" paint "$work/loc" "$moves") ms a move"
echo "ratio (ours / sqlite3): $r (target <= 3, under 300 MB)"
result "enquiries window, moves" "$visited of $enquiries" "${ours_ms} ms" "sqlite3 ${ref_ms} ms" "$r" "<= 3, < 300 MB" "$peak MB"
load_note
[[ $ok == yes ]]
