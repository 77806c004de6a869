#!/bin/sh
# ZipFolder of 2,000 JPEG pictures against zip -7 -r; prints the time ratio.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_zipfolder >/dev/null
exec build/bench/bench_zipfolder "$@"
