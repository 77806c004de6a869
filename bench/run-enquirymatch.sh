#!/bin/sh
# Match All Enquiries (1,000 enquiries, 50,000 properties) and a reverse match against 10,000 enquiries,
# each against sqlite3 adding the same hotlist rows on a copy of the database; prints the ratios and
# their targets (the reverse match: median of 5, with what our side does beyond sqlite3's work).
# A second run at 20,000 properties x 1,000 enquiries reports how long a second process, probing every
# 50 ms while Match All runs, was refused a read and waited for a write; a third run at that size adds four
# copies doing ordinary work meanwhile (numbers, new properties, one-property matches, opening) and reports
# their failures.
# Arguments (properties, enquiries) run only that size.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_enquirymatch >/dev/null
export VORN_SYSTEM_DIR="$PWD/system"
if [ $# -gt 0 ]; then
    exec build/bench/bench_enquirymatch "$@"
fi
build/bench/bench_enquirymatch 50000 1000
build/bench/bench_enquirymatch 20000 1000
build/bench/bench_enquirymatch --copies 4 20000 1000
