#!/usr/bin/env bash
# Renumbering 50,000 properties with their child rows against sqlite3 running
# the same updates from a script, each on a fresh copy of the same file, both
# timed as whole processes, the medians of REPS runs (default 5); prints the
# ratio (no target is set for it) and the renumbering alone as the program
# times it.
# Usage: bench/run-renumber.sh [count]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-50000}; reps=${REPS:-5}
need sqlite3
bench_setup bench_renumber
echo "making $count properties ..."
"$bench" make "$work/pristine.sqlite" "$count" "$work/renumber.sql"
ours=(); ref=(); peaks=(); inside=(); same=yes
for ((r = 0; r < reps; r++)); do
  cp "$work/pristine.sqlite" "$work/ours.sqlite"
  cp "$work/pristine.sqlite" "$work/ref.sqlite"
  cat "$work/ours.sqlite" "$work/ref.sqlite" >/dev/null
  time_ref sqlite3 "$work/ref.sqlite" < "$work/renumber.sql"
  time_ours "$bench" run "$work/ours.sqlite"
  inside+=("$(cat "$work/out")")
  [[ $("$bench" fingerprint "$work/ours.sqlite") == "$("$bench" fingerprint "$work/ref.sqlite")" ]] || same=NO
done
echo "same result on both sides: $same"
report "renumber" "$count properties" "sqlite3" "-" "the renumbering inside the process"
load_note
[[ $same == yes ]]
