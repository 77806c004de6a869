#!/bin/sh
# Reading and previewing a 100 MB contacts CSV in the text import wizard (step 2 to step 3) against sqlite3
# importing the same file into :memory: with ".import --csv"; medians; prints the ratio and the memory.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_importtext >/dev/null
VORN_SYSTEM_DIR="$PWD/system" exec build/bench/bench_importtext "$@"
