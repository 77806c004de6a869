#!/usr/bin/env bash
# OpenDatabase of a 50,000-property data location (the program started, the
# location opened with the upgrade check, exit) against sqlite3 running the
# same statements on the same file (neither checks the file's integrity),
# both timed as whole processes, the medians of REPS runs (default 5); prints
# the time ratio beside its target (<= 1.5) and OpenDatabase alone, timed
# inside the process.
# Usage: bench/run-opendatabase.sh [properties]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-50000}; reps=${REPS:-5}
need sqlite3
bench_setup bench_opendatabase
echo "making $count properties ..."
statements=$("$bench" make "$work/loc" "$count" "$work/open.sql")
echo "OpenDatabase runs $statements statements; sqlite3 runs the same ones"
db="$work/loc/Data/properties.sqlite"
cat "$db" >/dev/null
ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  time_ref sqlite3 "$db" < "$work/open.sql"
  time_ours "$bench" open "$work/loc"
  inside+=("$(cat "$work/out")")
done
"$bench" dataset "$work/loc"
report "open database" "$count properties" "sqlite3" "<= 1.5" "OpenDatabase alone inside the process" ms
load_note
