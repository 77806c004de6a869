#!/bin/sh
# MD5OfFile over a 1 GiB file against md5sum; prints the throughput ratio.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_md5file >/dev/null
exec build/bench/bench_md5file "$@"
