#!/bin/sh
# Opening the enquiries window over 10,000 enquiries (50 hotlist rows each) and moving
# through 1,000 of them, against sqlite3 running the same queries; prints the ratio and memory.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_enquirieswindow >/dev/null
VORN_SYSTEM_DIR="$PWD/system" exec build/bench/bench_enquirieswindow "$@"
