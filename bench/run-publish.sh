#!/bin/sh
# Publishing against lftp mirror on local FTP servers (the Python test server
# and proftpd); prints the ratios for each.
# Arguments go to bench_publish (--files N --mb M --connections C).
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_publish >/dev/null
export VORN_TEST_SCRIPTS_DIR="$PWD/tests/support"
build/bench/bench_publish "$@" --server python
if [ -x /usr/sbin/proftpd ]; then
  build/bench/bench_publish "$@" --server proftpd
else
  echo "proftpd is not installed (tools/install-deps.sh installs it): its run is left out." >&2
fi
