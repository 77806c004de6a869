#!/bin/sh
# A text-only response run over 500 enquiries with 10 hotlist properties each,
# against sqlite3 running the same queries and inserts; prints the ratio.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_enquiryresponses >/dev/null
VORN_SYSTEM_DIR="$PWD/system" exec build/bench/bench_enquiryresponses "$@"
