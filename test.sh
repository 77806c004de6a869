#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   ./test.sh             release build in ./build
#   ./test.sh --sanitize  AddressSanitizer, UndefinedBehaviorSanitizer and
#                         LeakSanitizer build in ./build-sanitize
set -euo pipefail
cd "$(dirname "$0")"
sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done
./tools/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if ((sanitize)); then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_SANITIZE=ON -DVORN_BENCH=OFF >/dev/null
  cmake --build build-sanitize
  here="$PWD/tools/sanitizer"
  # Any report fails its test; leaks inside system libraries only are suppressed.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$here/ubsan.supp"
  export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
  cd build-sanitize
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build
  cd build
fi
ctest --output-on-failure -j "$(nproc)" --timeout 900
