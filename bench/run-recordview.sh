#!/usr/bin/env bash
# Record view benchmarks against reference tools, each side timed as a whole
# process, the medians of REPS runs (default 5):
#  1. 50,000 properties; the program started, the list loaded and Next pressed
#     through 1,000 of them (10 pictures each, 4000x3000 JPEG hard links to 50
#     photographs) in the record view, once on the Main tab and once on the
#     Images tab, against sqlite3 running the list query and the same row and
#     detail queries plus vipsthumbnail making the pictures shown (100x100).
#     Target: at most 2 times; memory flat over the steps.
#  2. Add All Displayed of 50,000 properties to a selection holding 25,000 of
#     them, against sqlite3 running the list query and one INSERT ... SELECT
#     ... WHERE NOT EXISTS (both kept on the PropertyID index by
#     "+SelectionID"), each on a fresh copy. Target: within 3 times.
# The steps and the adding alone, timed inside the process, are printed beside.
# Usage: bench/run-recordview.sh [properties] [steps]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-50000}; steps=${2:-1000}; reps=${REPS:-5}
need sqlite3
need vipsthumbnail libvips-tools
bench_setup bench_recordview bench_pictures

echo "Making 50 photographs of 4000x3000 and $count properties..."
build/bench/bench_pictures make "$work/photos" 50 4000 3000
"$bench" make "$work/loc" "$count" "$work/photos"
db="$work/loc/Data/properties.sqlite"
cat "$work"/photos/*.jpg "$db" >/dev/null

for tab in 0 3; do
  name=$([ "$tab" = 0 ] && echo Main || echo Images)
  "$bench" script "$work/loc" "$tab" "$steps" "$work/files-$tab.txt" > "$work/script-$tab.sql"
  ours=(); ref=(); peaks=(); inside=(); growth=()
  for ((r = 0; r < reps; r++)); do
    time_ours "$bench" step "$work/loc" "$tab" "$steps"
    read -r step_ms rss100 rss_end < "$work/out"; inside+=("$step_ms")
    growth+=("$(awk -v a="$rss100" -v b="$rss_end" 'BEGIN { printf "%.0f", (b - a) * 100.0 / a }')")
    rm -rf "$work/vips"; mkdir -p "$work/vips"
    timed ms1 peak sqlite3 -readonly "$db" < "$work/script-$tab.sql"
    timed ms2 peak xargs -a "$work/files-$tab.txt" -d '\n' vipsthumbnail -s 100x100 -o "$work/vips/%s.jpg"
    ref+=($(( ms1 + ms2 )))
  done
  echo "memory growth from step 100 to step $steps: $(median "${growth[@]}")% (flat: under 10%)"
  report "record view, Next on $name tab" "$steps of $count" "sqlite3+vipsthumbnail" "<= 2, growth < 10%" \
    "the steps alone inside the process" ms
done

selection=$("$bench" addall-prepare "$work/loc")
"$bench" script "$work/loc" 0 0 /dev/null > "$work/list.sql"
echo "INSERT INTO PropertySelections (PropertyID, SelectionID) SELECT P.PropertyID, $selection FROM Properties P WHERE NOT EXISTS (SELECT 1 FROM PropertySelections S WHERE S.PropertyID = P.PropertyID AND +S.SelectionID = $selection);" >> "$work/list.sql"
ours=(); ref=(); peaks=(); inside=(); ok=yes
for ((r = 0; r < reps; r++)); do
  cp "$work/loc/Data/before.sqlite" "$db"
  cp "$work/loc/Data/before.sqlite" "$work/ref.sqlite"
  time_ours "$bench" addall "$work/loc"
  read -r add_ms added < "$work/out"; inside+=("$add_ms")
  time_ref sqlite3 "$work/ref.sqlite" < "$work/list.sql"
  [[ $(sqlite3 "$db" "SELECT COUNT(*) FROM PropertySelections") == $(sqlite3 "$work/ref.sqlite" "SELECT COUNT(*) FROM PropertySelections") ]] || ok=NO
done
echo "the same rows on both sides: $ok"
report "Add All Displayed to a selection" "$added added of $count" "sqlite3" "<= 3" "the adding alone inside the process" ms
load_note
[[ $ok == yes ]]
