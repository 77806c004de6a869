#!/bin/sh
# Publishing against lftp mirror on a local FTP server; prints the ratios.
# Arguments go to bench_publish (--files N --mb M --connections C).
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_publish >/dev/null
VORN_TEST_SCRIPTS_DIR="$PWD/tests/support" exec build/bench/bench_publish "$@"
