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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_renumber >/dev/null
bench=build/bench/bench_renumber
export VORN_SYSTEM_DIR="$PWD/system"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_note
echo "making $count properties ..."
"$bench" make "$work/pristine.sqlite" "$count" "$work/renumber.sql"
ours=(); ref=(); peaks=(); inside=(); same=yes
for ((r = 0; r < reps; r++)); do
  cp "$work/pristine.sqlite" "$work/ours.sqlite"
  cp "$work/pristine.sqlite" "$work/ref.sqlite"
  cat "$work/ours.sqlite" "$work/ref.sqlite" >/dev/null
  timed ms peak sqlite3 "$work/ref.sqlite" < "$work/renumber.sql"
  ref+=("$ms")
  timed_keep "$work/out" ms peak "$bench" run "$work/ours.sqlite"
  ours+=("$ms"); peaks+=("$peak"); inside+=("$(cat "$work/out")")
  [[ $("$bench" fingerprint "$work/ours.sqlite") == "$("$bench" fingerprint "$work/ref.sqlite")" ]] || same=NO
done
ours_ms=$(median "${ours[@]}"); ref_ms=$(median "${ref[@]}"); peak=$(median "${peaks[@]}")
r=$(ratio "$ours_ms" "$ref_ms")
echo "renumber $count properties, $reps runs each, medians, whole processes"
echo "sqlite3: ${ref_ms} ms"
echo "ours:    ${ours_ms} ms, peak ${peak} MB; renumbering inside the process $(median "${inside[@]}") s"
echo "same result: $same"
echo "ratio (ours / sqlite3): $r (no target set)"
result "renumber" "$count" "${ours_ms} ms" "sqlite3 ${ref_ms} ms" "$r" "-" "$peak MB"
load_note
[[ $same == yes ]]
