#!/usr/bin/env bash
# The web publisher focusing a category whose query selects 10,000 of 50,000
# properties, among 500 categories: the program started, the publisher window
# opened (offscreen) and the category focused, timed as a whole process,
# against sqlite3 running that query to /dev/null, the medians of REPS runs
# (default 5). Prints the ratio beside its target (<= 2) and the focusing
# alone, timed inside the process.
# Usage: bench/run-webpublisher.sh [properties] [categories]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-50000}; categories=${2:-500}; reps=${REPS:-5}
need sqlite3
bench_setup bench_webpublisher
echo "making $count properties and $categories categories ..."
"$bench" make "$work" "$count" "$categories"
db="$work/loc/Data/properties.sqlite"
cat "$db" >/dev/null
ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  time_ref sqlite3 "$db" < "$work/query.sql"
  time_ours "$bench" focus "$work"
  read -r rows secs < "$work/out"; inside+=("$secs")
done
report "web publisher, focus category" "$rows of $count" "sqlite3" "<= 2" "the focusing alone inside the process"
load_note
