#!/usr/bin/env bash
# The text import wizard's preview only (the import itself is
# bench/run-contactimport.sh): the program started, the wizard opened on
# a 100 MB CSV, every field mapped and taken from step 2 to step 3 (the
# preview, its first rows painted), timed as a whole process, against sqlite3
# importing the same file into an in-memory table with ".import --csv", the
# medians of REPS runs (default 5). Prints the ratio beside its target (<= 2),
# the step alone timed inside the process, and the peak memory against the
# size of the file (target under 3 times).
# Usage: bench/run-importtextpreview.sh [size in MB]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
mb=${1:-100}; reps=${REPS:-5}
need sqlite3
bench_setup bench_importtextpreview
echo "writing a $mb MB contacts file ..."
size=$("$bench" make "$work/loc" "$work/contacts.csv" "$mb")
cat "$work/contacts.csv" >/dev/null
ours=(); ref=(); peaks=(); inside=(); growth=()
for ((r = 0; r < reps; r++)); do
  time_ours "$bench" preview "$work/loc" "$work/contacts.csv"
  read -r rows secs above < "$work/out"; inside+=("$secs"); growth+=("$above")
  time_ref sqlite3 :memory: ".import --csv '$work/contacts.csv' t" "SELECT COUNT(*) FROM t;"
done
peak=$(median "${peaks[@]}")
echo "file: $size MB, $rows contacts in the preview"
echo "memory: peak $peak MB, $(median "${growth[@]}") MB above the program's start; peak / file $(ratio "$peak" "$size") (target < 3)"
report "import text preview, step 2 to 3" "$size MB" "sqlite3 .import" "<= 2, memory < 3x file" "the step alone inside the process"
load_note
