#!/bin/sh
# Match All Enquiries (1,000 enquiries, 50,000 properties) and a reverse match against 10,000 enquiries,
# each against sqlite3 adding the same hotlist rows on a copy of the database; prints the ratios and
# their targets (the reverse match: median of 5, with what our side does beyond sqlite3's work).
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_enquirymatch >/dev/null
VORN_SYSTEM_DIR="$PWD/system" exec build/bench/bench_enquirymatch "$@"
