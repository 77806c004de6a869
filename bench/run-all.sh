#!/usr/bin/env bash
# Runs every bench/run-*.sh one after the other and prints one table: job,
# size, ours, reference (measured in the same run), ratio, target, peak
# memory, and whether the target is met. Scripts print their rows as
# "RESULT<tab>job<tab>size<tab>ours<tab>reference<tab>ratio<tab>target<tab>peak";
# for a script that prints none, its own ratio lines are shown under the
# target below. Met is read from the ratio's first number against a target
# "<= x", "< x", ">= x" or "> x" ("-" where the row has no such target, as
# information rows). A script may say what stops a row that is not met in a
# line "WHY<tab>job<tab>text"; those are printed under the table. Each
# script's whole output is kept in the log folder.
# Usage: bench/run-all.sh [log folder] [name...]   (names such as "sitebuild
# md5file" run only those scripts; REPS=n sets the repetitions where a script repeats)
set -uo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
logs=${1:-$(mktemp -d /tmp/vorn-bench.XXXXXX)}
mkdir -p "$logs"
shift || true
only=" $* "
for name in "$@"; do
  [[ -f bench/run-$name.sh ]] || { echo "no script bench/run-$name.sh" >&2; exit 2; }
done
declare -A targets=(
  [pictures]="<= 0.6x vipsthumbnail, < 64 MB"
  [sitebuild]="see rows"
  [publish]="lftp speed ratio >= 1.2"
  [publish-daemons]="lftp speed ratio >= 1.2"
  [md5file]=">= 0.97x md5sum throughput"
  [exiforientation]="> 1x exiv2 speed"
  [propertylist]="<= 1.0x sqlite3, < 120 MB"
  [enquirymatch]="see rows"
  [particulars]="<= 1.3x the floor"
  [nextnumber]="<= 1.2x sqlite3"
  [opendatabase]="<= 1.5x sqlite3"
  [quickview]="see rows"
  [imageviewer]="see rows"
  [lookupdelete]="<= 1.5x sqlite3"
)
table="$logs/table.tsv"
printf 'job\tsize\tours\treference\tratio\ttarget\tpeak memory\tmet\n' > "$table"
whys="$logs/why.tsv"
: > "$whys"
# Appends the rows read on standard input with their "met" column.
add_rows() {
  awk -F'\t' -v OFS='\t' '{
      met = "-"
      if (match($6, /^ *(<=|>=|<|>) *[0-9.]+/)) {
        t = substr($6, RSTART, RLENGTH); op = t; gsub(/[ 0-9.]/, "", op); gsub(/[^0-9.]/, "", t)
        if (match($5, /[0-9]+(\.[0-9]+)?/)) {
          r = substr($5, RSTART, RLENGTH) + 0; t += 0
          ok = (op == "<=" && r <= t) || (op == "<" && r < t) || (op == ">=" && r >= t) || (op == ">" && r > t)
          met = ok ? "met" : "NOT met"
        }
      } else if ($6 == "every file sent") met = "met"
      print $1, $2, $3, $4, $5, $6, $7, met }' >> "$table"
}
load_note | tee "$logs/load-before.txt"
for script in bench/run-*.sh; do
  name=$(basename "$script" .sh); name=${name#run-}
  [[ $name == all ]] && continue
  [[ $only == "  " || $only == *" $name "* ]] || continue
  echo "== $name"
  start=$(now)
  if bash "$script" > "$logs/$name.log" 2>&1; then status=ok; else status="FAILED (see $logs/$name.log)"; fi
  echo "   $(( ($(now) - start) / 1000000000 )) s, $status"
  if grep -q '^RESULT' "$logs/$name.log"; then
    grep '^RESULT' "$logs/$name.log" | cut -f2- | add_rows
  else
    lines=$(grep -i 'ratio' "$logs/$name.log" | tr -s ' ' | paste -sd ';' -)
    printf '%s\t-\t-\t-\t%s\t%s\t-\t?\n' "$name" "${lines:-$status}" "${targets[$name]:--}" >> "$table"
  fi
  grep '^WHY' "$logs/$name.log" | cut -f2- >> "$whys"
  [[ $status == ok ]] || printf '%s\t-\t-\t-\t%s\t-\t-\tNOT met\n' "$name" "$status" >> "$table"
done
load_note | tee "$logs/load-after.txt"
echo
column -t -s $'\t' "$table"
echo
if [[ -s $whys ]]; then
  echo "what stops the rows not met:"
  awk -F'\t' '{ print "  " $1 ": " $2 }' "$whys"
  echo
fi
echo "logs: $logs"
