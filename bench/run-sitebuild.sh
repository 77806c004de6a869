#!/usr/bin/env bash
# Site build benchmark, each job against its reference in the same run, every
# side timed as a whole process, the median of REPS runs (default 5):
#  1. A full build (pages and pictures) against the floor: bench_decodefloor
#     decoding each photograph once with libjpeg-turbo at the scale the build
#     decodes it at, on as many threads as the build's picture pool (one per core), in
#     one process. For information, vipsthumbnail making the same set of
#     pictures (read from the build's picture list) in the same boxes, one
#     process per core over a list of files for each box.
#  2. The same build again with nothing changed, against the first build: no
#     page made, no picture decoded, no file written, output byte-identical.
#  3. Pages alone (HTML-only build) against hugo building a comparable site
#     (bench/hugo-site: the same head and style sheet, facts table, picture
#     table and paginated list pages of 6 cards) from the same properties.
# Usage: bench/run-sitebuild.sh [properties photos width height]
#   default: 1000 properties, 5 photographs of 1600x1200 each.
#   JOBS=html runs only the third pair (pages alone against hugo);
#   JOBS=rebuild only the full builds and the unchanged rebuilds (no floor, no vipsthumbnail, no hugo).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
properties=${1:-1000}; photos=${2:-5}; width=${3:-1600}; height=${4:-1200}
reps=${REPS:-5}
jobs=${JOBS:-all}
need vipsthumbnail libvips-tools
need hugo
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_sitebuild bench_decodefloor >/dev/null
bench=build/bench/bench_sitebuild
decodefloor=build/bench/bench_decodefloor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
size="${properties}x${photos} ${width}x${height}"
load_note

echo "Making $properties properties with $photos photographs of ${width}x${height}..."
"$bench" make "$work/loc" "$properties" "$photos" "$width" "$height" 40
cat "$work/loc/Data/Property Images/"*.jpg >/dev/null

if [[ $jobs != html ]]; then
# 1. Full builds, each into an empty folder; the floor and vipsthumbnail on the same pictures.
full=(); floor=(); smallest=(); vips=(); peaks=(); fullcpu=(); floorcpu=()
for ((r = 0; r < reps; r++)); do
  rm -rf "$work/site"
  timed ms peak "$bench" build "$work/loc" "$work/site"
  full+=("$ms"); peaks+=("$peak"); fullcpu+=("$last_cpu")
  [[ $jobs == rebuild ]] && continue
  if ((r == 0)); then
    # The pictures the build wrote: source and box, from its picture list.
    awk -F'\t' '{ split($2, k, "|"); print k[1] "\t" k[4] }' "$work/site/.vorn_pictures" > "$work/boxes.txt"
    # Each source decoded once at the scale the build decodes it: the smallest
    # DCT scale that still covers its largest box, 3/8 taken as 4/8 and 6/8 or
    # 7/8 as 8/8 (as imagecodecs::planeDecodeScale).
    awk -F'\t' -v W="$width" -v H="$height" '{
        split($2, b, "x"); f = b[1] / W; if (b[2] / H < f) f = b[2] / H; if (f > 1) f = 1
        if (!($1 in need) || f > need[$1]) need[$1] = f }
      END { for (s in need) { n = int(need[s] * 8); if (n < need[s] * 8) n++; if (n < 1) n = 1
              print n "/8\t" s > smallest; if (n == 3) n = 4; else if (n == 6 || n == 7) n = 8; print n "/8\t" s } }' \
      smallest="$work/floor-smallest.txt" "$work/boxes.txt" > "$work/floor.txt"
    # vipsthumbnail's lists: the sources of each box in as many parts as cores.
    vips_lists "$work/boxes.txt" "$work/lists"
  fi
  timed ms fpeak "$decodefloor" "$cores" "$work/floor.txt"
  floor+=("$ms"); floorcpu+=("$last_cpu")
  # For information: the same decoding at the smallest scales that cover the boxes.
  timed ms fpeak "$decodefloor" "$cores" "$work/floor-smallest.txt"
  smallest+=("$ms")
  vips+=("$(vips_run "$work/lists" "$work/vips")")
done
full_ms=$(median "${full[@]}"); peak=$(median "${peaks[@]}")
if [[ $jobs == rebuild ]]; then
  echo "full build: ${full_ms} ms (median of $reps), peak ${peak} MB"
else
floor_ms=$(median "${floor[@]}"); vips_ms=$(median "${vips[@]}")
pictures=$(wc -l < "$work/boxes.txt"); sources=$(wc -l < "$work/floor.txt")
echo "full build: ${full_ms} ms (median of $reps), $pictures pictures from $sources photographs, peak ${peak} MB"
echo "floor, libjpeg-turbo decoding each photograph once at the build's scale on $cores threads in one process: ${floor_ms} ms"
echo "vipsthumbnail making the same $pictures pictures, one process per core over a list for each box: ${vips_ms} ms"
ratio=$(awk -v a="$full_ms" -v b="$floor_ms" 'BEGIN { printf "%.2f", a / b }')
echo "ratio full build / floor: $ratio (target <= 1.3)"
cpu_ms=$(median "${fullcpu[@]}"); floorcpu_ms=$(median "${floorcpu[@]}")
cpu_note="processor time ours ${cpu_ms} ms, floor ${floorcpu_ms} ms ($(ratio "$cpu_ms" "$floorcpu_ms")x)"
echo "$cpu_note"
result "full site build" "$size" "${full_ms} ms" "decode floor ${floor_ms} ms" "$ratio" "<= 1.3" "$peak MB"
if ! target_met "$ratio" "$peak" "<= 1.3"; then
  # One more build, sampled: where the time beyond the floor's decoding goes.
  rm -rf "$work/site-perf"
  why "full site build" "$(load_note); $cpu_note; of one build, $(perf_summary "$bench" build "$work/loc" "$work/site-perf")"
  rm -rf "$work/site-perf"
fi
smallest_ms=$(median "${smallest[@]}")
echo "the same decoding at the smallest covering scales (the build takes 4/8 for 3/8 and 8/8 for 6/8 or 7/8): ${smallest_ms} ms"
result "full site build (information)" "$size" "${full_ms} ms" "decode at smallest covering scales ${smallest_ms} ms" \
  "$(awk -v a="$full_ms" -v b="$smallest_ms" 'BEGIN { printf "%.2f", a / b }')" "-" "$peak MB"
result "full site build (information)" "$size" "${full_ms} ms" "vipsthumbnail ${vips_ms} ms" \
  "$(awk -v a="$full_ms" -v b="$vips_ms" 'BEGIN { printf "%.2f", a / b }')" "-" "$peak MB"
fi

# 2. Unchanged rebuilds of the last full build.
cp -a "$work/site" "$work/site-first"
again=(); decoded=0; written=0; made=0; peaks=()
for ((r = 0; r < reps; r++)); do
  t0=$(now)
  read -r _ _ d w m < <(/usr/bin/time -f '%M' -o "$work/peak" "$bench" build "$work/loc" "$work/site")
  t1=$(now)
  again+=($(( (t1 - t0) / 1000000 ))); peaks+=($(( $(tail -1 "$work/peak") / 1024 )))
  decoded=$((decoded + d)); written=$((written + w)); made=$((made + m))
done
again_ms=$(median "${again[@]}")
same=yes; diff -r -q -x '.vorn_*' "$work/site-first" "$work/site" >/dev/null || same=NO
echo "unchanged rebuild: ${again_ms} ms (median of $reps), $made pages made, $decoded pictures decoded, $written files written, output byte-identical: $same"
ratio=$(awk -v a="$again_ms" -v b="$full_ms" 'BEGIN { printf "%.3f", a / b }')
echo "ratio rebuild / full build: $ratio (target < 0.03, 0 made, 0 decoded, 0 written)"
result "unchanged rebuild" "$size" "${again_ms} ms, $made made, $decoded decoded, $written written" "first build ${full_ms} ms" \
  "$ratio" "< 0.03, 0, 0, 0" "$(median "${peaks[@]}") MB"
if ! target_met "$ratio" 0 "< 0.03" || ((made + decoded + written > 0)) || [[ $same != yes ]]; then
  why "unchanged rebuild" "$(load_note); $made pages made, $decoded pictures decoded, $written files written, output byte-identical: $same; of one rebuild, $(perf_summary "$bench" build "$work/loc" "$work/site")"
fi

fi
[[ $jobs == rebuild ]] && exit 0

# 3. Pages alone against hugo, each into an empty folder every time.
site="$work/hugo"
mkdir -p "$site/content"
cp -r bench/hugo-site/. "$site/"
"$bench" hugo-content "$work/loc" "$site/content"
html=(); hugo=(); peaks=(); hpeaks=(); start=(); hstart=()
for ((r = 0; r < reps; r++)); do
  rm -rf "$work/html" "$work/hugo-out"
  timed ms peak "$bench" build "$work/loc" "$work/html" html
  html+=("$ms"); peaks+=("$peak")
  timed ms peak hugo -s "$site" -d "$work/hugo-out" --quiet
  hugo+=("$ms"); hpeaks+=("$peak")
  # What each whole process costs before any page: loading and leaving.
  timed ms peak "$bench" start
  start+=("$ms")
  timed ms peak hugo version
  hstart+=("$ms")
done
pages=$(find "$work/html" -name '*.html' | wc -l); hpages=$(find "$work/hugo-out" -name '*.html' | wc -l)
html_ms=$(median "${html[@]}"); hugo_ms=$(median "${hugo[@]}")
echo "HTML-only build: $pages pages in ${html_ms} ms (median of $reps, whole process), peak $(median "${peaks[@]}") MB"
echo "hugo $(hugo version | awk '{ print $2 }'): $hpages pages in ${hugo_ms} ms, peak $(median "${hpeaks[@]}") MB"
echo "process start and exit alone (included above): ours $(median "${start[@]}") ms, hugo $(median "${hstart[@]}") ms"
ratio=$(awk -v a="$html_ms" -v b="$hugo_ms" 'BEGIN { printf "%.2f", a / b }')
echo "ratio HTML-only build / hugo: $ratio (target <= 0.5)"
result "HTML-only pages" "$pages pages" "${html_ms} ms" "hugo ${hugo_ms} ms" "$ratio" "<= 0.5" "$(median "${peaks[@]}") MB"
if ! target_met "$ratio" 0 "<= 0.5"; then
  rm -rf "$work/html"
  why "HTML-only pages" "$(load_note); process start and exit ours $(median "${start[@]}") ms, hugo $(median "${hstart[@]}") ms; of one build, $(perf_summary "$bench" build "$work/loc" "$work/html" html)"
fi
