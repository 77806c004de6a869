#!/bin/sh
# The properties grid over 50,000 properties (filter, sorts, displayed IDs, text export, search) against SQLite; prints the ratios.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_propertiesgrid >/dev/null
VORN_SYSTEM_DIR="$PWD/system" exec build/bench/bench_propertiesgrid "$@"
