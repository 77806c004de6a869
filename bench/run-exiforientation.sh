#!/usr/bin/env bash
# EXIF orientation of 1,000 camera-like JPEGs of about 5 MB (5 GB in $TMPDIR)
# through our metadata library against exiv2 on the same files, each 5 times
# (REPEAT=n to change); prints the median speed ratio beside its target (> 1).
# Usage: bench/run-exiforientation.sh [files [megabytes]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
need exiv2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_exiforientation >/dev/null
exec build/bench/bench_exiforientation "$@"
