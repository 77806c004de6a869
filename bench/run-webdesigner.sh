#!/bin/sh
# The web design editor's save and change test on 2,000 files against zip -1 -r and diff -rq; prints the ratios.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_webdesigner >/dev/null
exec build/bench/bench_webdesigner "$@"
