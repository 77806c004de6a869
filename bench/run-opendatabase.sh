#!/bin/sh
# OpenDatabase of a 50,000-property data location against sqlite3's quick_check
# and table counts; prints the time ratio.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_opendatabase >/dev/null
exec build/bench/bench_opendatabase "$@"
