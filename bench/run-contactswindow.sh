#!/bin/sh
# The Contacts Manager, the contact picker and a last-name search over 50,000 contacts and 5,000 companies,
# each against sqlite3 running the same query; prints the ratios and the peak memory.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_contactswindow >/dev/null
VORN_SYSTEM_DIR="$PWD/system" exec build/bench/bench_contactswindow "$@"
