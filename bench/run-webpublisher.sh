#!/bin/sh
# The web publisher focusing a category of 10,000 properties against sqlite3; prints the time ratio.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_webpublisher >/dev/null
VORN_SYSTEM_DIR="$PWD/system" exec build/bench/bench_webpublisher "$@"
