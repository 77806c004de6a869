#!/usr/bin/env bash
# The contacts windows over 50,000 contacts and 5,000 companies, each timed
# as a whole process (start, open the data location, the window shown
# offscreen with its grid filled, exit) against sqlite3 running the same
# queries to /dev/null, the medians of REPS runs (default 5):
#  1. the Contacts Manager to its filled grid,
#  2. the contact picker opening,
#  3. the Contacts Manager and then a last-name search (sqlite3 runs both queries).
# Prints the ratios beside their target (<= 3), the window's own time inside
# the process and the peak memory (target under 200 MB).
# Usage: bench/run-contactswindow.sh [contacts] [companies]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-50000}; companies=${2:-5000}; reps=${REPS:-5}
need sqlite3
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_contactswindow >/dev/null
bench=build/bench/bench_contactswindow
export VORN_SYSTEM_DIR="$PWD/system"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_note
echo "making $count contacts and $companies companies ..."
"$bench" make "$work/loc" "$count" "$companies" "$work"
db="$work/loc/Data/properties.sqlite"
cat "$db" >/dev/null
ok=yes

compare() {   # job sql-file bench-arguments...
  local job=$1 sql=$2 ours=() ref=() peaks=() inside=() rows secs ours_ms ref_ms peak r
  shift 2
  for ((n = 0; n < reps; n++)); do
    timed ms peak sqlite3 "$db" < "$sql"
    ref+=("$ms")
    timed_keep "$work/out" ms peak "$bench" "$@"
    ours+=("$ms"); peaks+=("$peak")
    read -r rows secs < "$work/out"; inside+=("$secs")
    [[ $rows -gt 0 ]] || ok=NO
  done
  ours_ms=$(median "${ours[@]}"); ref_ms=$(median "${ref[@]}"); peak=$(median "${peaks[@]}")
  r=$(ratio "$ours_ms" "$ref_ms")
  echo "$job ($rows rows), $reps runs each, medians, whole processes"
  echo "  sqlite3: ${ref_ms} ms"
  echo "  ours:    ${ours_ms} ms, peak ${peak} MB; inside the process $(median "${inside[@]}") s"
  echo "  ratio (ours / sqlite3): $r (target <= 3, peak under 200 MB)"
  result "$job" "$rows" "${ours_ms} ms" "sqlite3 ${ref_ms} ms" "$r" "<= 3, < 200 MB" "$peak MB"
}

compare "contacts window" "$work/window.sql" window "$work/loc" "$count"
compare "contact picker" "$work/picker.sql" picker "$work/loc"
compare "contacts window, last-name search" "$work/search.sql" search "$work/loc"
echo "every window filled: $ok"
load_note
[[ $ok == yes ]]
