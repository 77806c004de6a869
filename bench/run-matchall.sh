#!/bin/sh
# Match all enquiries against sqlite3 computing the same hotlist rows in one statement; prints the ratio.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_matchall >/dev/null
VORN_SYSTEM_DIR="$PWD/system" exec build/bench/bench_matchall "$@"
