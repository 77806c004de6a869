#!/bin/sh
# Renumbering 50,000 properties against sqlite3 running the same updates; prints the ratio.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_renumber >/dev/null
VORN_SYSTEM_DIR="$PWD/system" exec build/bench/bench_renumber "$@"
