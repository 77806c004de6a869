#!/bin/sh
# OpenDatabase of a 50,000-property data location against sqlite3 running the
# same statements on the same file (neither checks the file's integrity);
# prints the medians of 5 runs, the time ratio and its target.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_opendatabase >/dev/null
exec build/bench/bench_opendatabase "$@"
