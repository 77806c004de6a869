#!/usr/bin/env bash
# Record view benchmarks against reference tools, measured in the same run:
#  1. 50,000 properties; Next through 1,000 of them (10 pictures each, 4000x3000
#     JPEG hard links to 50 photographs) in the record view, once on the Main
#     tab and once on the Images tab, against sqlite3 running the same row and
#     detail queries plus vipsthumbnail making the pictures shown (100x100).
#     Target: at most 2 times; memory flat over the steps.
#  2. Add All Displayed of 50,000 properties to a selection holding 25,000 of
#     them, against sqlite3 running one INSERT ... SELECT ... WHERE NOT EXISTS
#     (both kept on the PropertyID index by "+SelectionID").
#     Target: within 3 times.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in sqlite3 vipsthumbnail; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/install-deps.sh" >&2; exit 1; }
done
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_recordview bench_pictures >/dev/null
bench=build/bench/bench_recordview
export VORN_SYSTEM_DIR="$PWD/system"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s%N; }
steps=1000

echo "Making 50 photographs of 4000x3000 and 50,000 properties..."
build/bench/bench_pictures make "$work/photos" 50 4000 3000
"$bench" make "$work/loc" 50000 "$work/photos"
cat "$work"/photos/*.jpg >/dev/null

for tab in 0 3; do
  name=$([ "$tab" = 0 ] && echo Main || echo Images)
  "$bench" script "$work/loc" "$tab" "$steps" "$work/files-$tab.txt" > "$work/script-$tab.sql"
  read -r ours_ms rss100 rss_end < <("$bench" step "$work/loc" "$tab" "$steps")
  mkdir -p "$work/vips-$tab"
  t0=$(now)
  sqlite3 -readonly "$work/loc/Data/properties.sqlite" < "$work/script-$tab.sql" >/dev/null
  xargs -a "$work/files-$tab.txt" -d '\n' vipsthumbnail -s 100x100 -o "$work/vips-$tab/%s.jpg"
  t1=$(now)
  ref=$(( (t1 - t0) / 1000000 ))
  echo "$name tab, $steps steps: ours ${ours_ms} ms, sqlite3 + vipsthumbnail ${ref} ms; peak memory after 100 steps $(( rss100 / 1024 )) MB, after $steps $(( rss_end / 1024 )) MB"
  awk -v a="$ours_ms" -v b="$ref" -v n="$name" 'BEGIN { printf "ratio %s tab (ours / reference): %.2f (target <= 2)\n", n, a / b }'
  awk -v a="$rss100" -v b="$rss_end" 'BEGIN { printf "memory growth over the steps: %.0f%% (flat: under 10%%)\n", (b - a) * 100.0 / a }'
done

read -r ours_ms added selection < <("$bench" addall "$work/loc")
cp "$work/loc/Data/before.sqlite" "$work/ref.sqlite"
t0=$(now)
sqlite3 "$work/ref.sqlite" "INSERT INTO PropertySelections (PropertyID, SelectionID) SELECT P.PropertyID, $selection FROM Properties P WHERE NOT EXISTS (SELECT 1 FROM PropertySelections S WHERE S.PropertyID = P.PropertyID AND +S.SelectionID = $selection);"
t1=$(now)
ref=$(( (t1 - t0) / 1000000 ))
echo "Add All Displayed of 50,000 ($added added): ours ${ours_ms} ms, sqlite3 ${ref} ms"
awk -v a="$ours_ms" -v b="$ref" 'BEGIN { printf "ratio add all (ours / sqlite3): %.2f (target <= 3)\n", a / b }'
