#!/usr/bin/env bash
# MD5OfFile over a 1 GiB file (in the page cache) against md5sum, both timed
# as whole processes, alternating, the medians of REPS runs (default 5);
# prints the throughput ratio beside its target (>= 0.97) and MD5OfFile's
# time inside its process.
# Usage: bench/run-md5file.sh [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
mib=${1:-1024}; reps=${REPS:-${REPEAT:-5}}
bench_setup bench_md5file
file="$work/big.bin"
"$bench" make "$file" "$mib"
cat "$file" >/dev/null
ours=(); ref=(); peaks=(); inside=(); same=yes
for ((r = 0; r < reps; r++)); do
  for side in $(( r % 2 )) $(( 1 - r % 2 )); do
    if [[ $side == 0 ]]; then
      timed_keep "$work/ours" ms peak "$bench" hash "$file"
      ours+=("$ms"); peaks+=("$peak"); read -r digest secs < "$work/ours"; inside+=("$secs")
    else
      timed_keep "$work/ref" ms peak md5sum "$file"
      ref+=("$ms"); read -r ref_digest _ < "$work/ref"
    fi
  done
  [[ $digest == "$ref_digest" ]] || same=NO
done
ours_ms=$(median "${ours[@]}"); ref_ms=$(median "${ref[@]}"); peak=$(median "${peaks[@]}")
throughput=$(ratio "$ref_ms" "$ours_ms")
echo "file of $mib MiB, $reps runs each, medians, whole processes"
echo "md5sum:    ${ref_ms} ms ($(awk -v m="$mib" -v t="$ref_ms" 'BEGIN { printf "%.0f", m * 1000 / t }') MiB/s)"
echo "MD5OfFile: ${ours_ms} ms ($(awk -v m="$mib" -v t="$ours_ms" 'BEGIN { printf "%.0f", m * 1000 / t }') MiB/s), peak ${peak} MB"
echo "MD5OfFile inside its process: $(median "${inside[@]}") s"
echo "digests match: $same"
echo "throughput ratio (ours / md5sum): $throughput (target >= 0.97)"
result "MD5 of a file" "$mib MiB" "${ours_ms} ms" "md5sum ${ref_ms} ms" "$throughput (throughput)" ">= 0.97" "$peak MB"
load_note
[[ $same == yes ]]
