#!/bin/sh
# Two processes taking 1,000 property IDs each at once: no duplicate, no lost
# number; prints the rate and the ratio against two sqlite3 processes (medians
# of 5 pairs, whole processes) and the target, beside one process alone of
# each and the reason for what remains over 1.0.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_nextnumber >/dev/null
exec build/bench/bench_nextnumber "$@"
