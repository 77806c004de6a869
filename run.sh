#!/usr/bin/env bash
# Installs what is missing, builds a release build, makes a data location when
# there is none, and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target vorn
location="$(./build/src/app/vorn --make-data-location)"
echo "Data location: $location"
exec ./build/src/app/vorn "$@"
