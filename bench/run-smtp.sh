#!/bin/sh
# Sending 500 responses by SMTP against Python's smtplib on local aiosmtpd
# servers; prints the ratio. Arguments go to bench_smtp (--messages N --mb M).
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_smtp >/dev/null
export VORN_TEST_SCRIPTS_DIR="$PWD/tests/support"
build/bench/bench_smtp "$@"
