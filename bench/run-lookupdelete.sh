#!/bin/sh
# Deleting a location used by 50,000 properties and 1,000 enquiries, through
# the lookup lists editor's delete, against sqlite3 running the same
# statements on a copy (medians of 5); prints the ratio and the target.
set -e
cd "$(dirname "$0")/.."
command -v sqlite3 >/dev/null || { echo "missing sqlite3: run tools/install-deps.sh" >&2; exit 1; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_lookupdelete >/dev/null
exec build/bench/bench_lookupdelete "$@"
