#!/bin/sh
# Backup, restore and check and repair against sqlite3, zip, unzip and find; prints the ratios.
# Usage: bench/run-backup.sh [database MB] [photographs]
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_backup >/dev/null
exec build/bench/bench_backup "$@"
