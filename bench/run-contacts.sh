#!/bin/sh
# ImportContact of 10,000 contacts into 50,000 (half duplicates, Yes to all) and RefreshContactGrid over all
# contacts, each against sqlite3 running the same statements; prints the ratios and the peak memory.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_contacts >/dev/null
VORN_SYSTEM_DIR="$PWD/system" exec build/bench/bench_contacts "$@"
