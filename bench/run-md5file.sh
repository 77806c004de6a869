#!/bin/sh
# MD5OfFile over a 1 GiB file against md5sum, each 5 times (REPEAT=n to
# change); prints the median throughput ratio beside its target (>= 0.97).
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_md5file >/dev/null
exec build/bench/bench_md5file "$@"
