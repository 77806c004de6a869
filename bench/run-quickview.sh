#!/usr/bin/env bash
# Quick view benchmark, each job against its reference in the same run, every
# side timed as a whole process, the median of REPS runs (default 5):
#  1. One property's page with its photographs, into an empty output folder,
#     against vipsthumbnail making the same pictures (read from the build's
#     picture list) in the same boxes, one process per core over a list of
#     sources for each box.
#  2. A gallery of the displayed properties, the same way.
#  3. Stepping back to a property shown before: no picture decoded.
#  4. Cancel pressed during the gallery's pictures: time until the build ends.
# Usage: bench/run-quickview.sh [gallery-properties photos width height]
#   default: 500 properties, 10 photographs of 4000x3000 each.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
properties=${1:-500}; photos=${2:-10}; width=${3:-4000}; height=${4:-3000}
reps=${REPS:-5}
need vipsthumbnail libvips-tools
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_quickview bench_sitebuild >/dev/null
bench=build/bench/bench_quickview
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
load_note

echo "Making $properties properties with $photos photographs of ${width}x${height}..."
build/bench/bench_sitebuild make "$work/loc" "$properties" "$photos" "$width" "$height" 20 >/dev/null
cat "$work/loc/Data/Property Images/"*.jpg >/dev/null

# vipsthumbnail on the pictures a build wrote (from its picture list), one
# process per core over a list of sources for each box.
vips_jobs() {
  awk -F'\t' '{ split($2, k, "|"); print k[1] "\t" k[4] }' "$1/.vorn_pictures" > "$work/jobs.txt"
  vips_lists "$work/jobs.txt" "$work/lists"
}

# 1 and 2: ours and vipsthumbnail, alternating, each from an empty folder.
compare() {
  local label=$1 size=$2; shift 2
  local ours=() vips=() peaks=() ms peak
  for ((r = 0; r < reps; r++)); do
    rm -rf "$work/out"
    timed ms peak "$bench" "$@"
    ours+=("$ms"); peaks+=("$peak")
    ((r == 0)) && vips_jobs "$work/out"
    vips+=("$(vips_run "$work/lists" "$work/vips")")
  done
  local ours_ms vips_ms pictures ratio
  ours_ms=$(median "${ours[@]}"); vips_ms=$(median "${vips[@]}"); pictures=$(wc -l < "$work/jobs.txt")
  ratio=$(awk -v a="$ours_ms" -v b="$vips_ms" 'BEGIN { printf "%.2f", a / b }')
  echo "$label: ${ours_ms} ms (median of $reps), $pictures pictures; vipsthumbnail, one process per core over a list for each box: ${vips_ms} ms"
  echo "ratio $label / vipsthumbnail: $ratio (target <= 1.3)"
  result "$label" "$size" "${ours_ms} ms" "vipsthumbnail ${vips_ms} ms" "$ratio" "<= 1.3" "$(median "${peaks[@]}") MB"
}
compare "quick view of one property" "1x${photos} ${width}x${height}" single "$work/loc" "$work/out" 1
compare "quick view gallery" "${properties}x${photos} ${width}x${height}" gallery "$work/loc" "$work/out" "$properties"

# 3. Stepping back.
rm -rf "$work/out"
read -r back_ms decoded < <("$bench" back "$work/loc" "$work/out")
echo "stepping back to a property shown before: ${back_ms} ms, $decoded pictures decoded (target 0)"
result "quick view, stepping back" "1x${photos}" "${back_ms} ms, $decoded decoded" "-" "-" "0 decoded" "-"

# 4. Cancel at several moments of the gallery's build.
waits=()
for delay in 300 700 1100 1500 1900; do
  rm -rf "$work/out"
  waits+=("$("$bench" cancel "$work/loc" "$work/out" "$properties" "$delay")")
done
worst=$(printf '%s\n' "${waits[@]}" | sort -g | tail -1)
echo "Cancel acted after: ${waits[*]} ms (median $(median "${waits[@]}"), worst $worst; target <= 200)"
result "quick view gallery, Cancel" "${properties}x${photos}" "median $(median "${waits[@]}") ms, worst $worst ms" "-" "-" "<= 200 ms" "-"
