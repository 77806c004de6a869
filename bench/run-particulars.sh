#!/bin/sh
# Particulars of 1,000 properties with 4000x3000 photographs to one PDF against vipsthumbnail; prints the ratio.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_particulars >/dev/null
exec build/bench/bench_particulars "$@"
