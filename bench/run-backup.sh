#!/usr/bin/env bash
# Backup, restore and check and repair of an agency's data location
# (PROPERTIES properties with PER photographs of about 200 KB each), each timed
# as a whole process against its reference tools, pairs alternated, the
# medians of REPS runs (default 5):
#   backup  (target <= 1.0, < 64 MB)  against "zip -r -n .jpg:.jpeg:.png:.jp2" of the
#           same Data folder (photographs stored, the rest deflated),
#   restore (target <= 1.2)  the wizard's whole restore (unpacking, exchange, check and
#           repair) against "unzip -q" of the same archive plus sqlite3 "PRAGMA integrity_check",
#   restore's unpacking alone (target <= 1.2) against "unzip -q",
#   check   (target <= 1.5)  check and repair, against sqlite3 "PRAGMA integrity_check" plus "find";
#           beside it the floor: the same program only starting and exiting, and, when the
#           target is not met, a WHY line saying where the time went.
# Each job's own time inside the process is printed beside. How soon Cancel
# is honoured while unpacking is timed inside the process: no tool has it.
# Every timed run starts with nothing waiting to be written (sync, not timed): a
# restore syncs the disk, and would otherwise pay for the reference's writes.
# Usage: bench/run-backup.sh [properties] [photographs per property]
#   JOBS=check runs only check and repair.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
props=${1:-1000}; per=${2:-5}; reps=${REPS:-5}; jobs=${JOBS:-all}
need sqlite3
need zip
need unzip
bench_setup bench_backup
# Restores put the data they replace in the trash: keep it inside the work folder.
export XDG_DATA_HOME=$work/xdg
mkdir -p "$XDG_DATA_HOME"
thousands() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
# Whether the last report met its target: ratio within limit, and the peak under its own when given.
met() {
  local r p
  r=$(ratio "$(median "${ours[@]}")" "$(median "${ref[@]}")"); p=$(median "${peaks[@]}")
  if awk -v r="$r" -v l="$1" -v p="$p" -v m="${2:-0}" 'BEGIN { exit !(r <= l && (m == 0 || p < m)) }'; then
    echo "  target met"
  else
    echo "  target NOT met"
  fi
}
size="$(thousands "$props") properties x $(thousands "$per") photographs"
echo "making a location of $size ..."
loc="$work/location"
"$bench" office "$loc" "$props" "$per"
db="$loc/Data/properties.sqlite"
echo "location: $(du -sm "$loc/Data" | cut -f1) MB, $(find "$loc/Data/Property Images" -type f | wc -l) photographs"

if [[ $jobs != check ]]; then
ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  rm -f "$work/ref.zip" "$work/ours.vbk"
  cd "$loc"
  sync
  time_ref zip -r -q -n .jpg:.jpeg:.png:.jp2 "$work/ref.zip" Data
  cd - >/dev/null
  sync
  time_ours "$bench" backup "$loc" "$work/ours.vbk"
  inside+=("$(cat "$work/out")")
done
echo "archives: zip $(stat -c %s "$work/ref.zip") bytes, ours $(stat -c %s "$work/ours.vbk") bytes"
report "backup of $size" "$(du -sm "$loc/Data" | cut -f1) MB" "zip -r -n .jpg:.jpeg:.png:.jp2" "<= 1.0, < 64 MB" "DoBackup inside the process"
met 1.0 64

ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  rm -rf "$work/unzipped" "$XDG_DATA_HOME/Trash"
  sync
  timed ms1 peak unzip -q "$work/ours.vbk" -d "$work/unzipped"
  timed ms2 peak sqlite3 "$work/unzipped/Data/properties.sqlite" "PRAGMA integrity_check"
  ref+=($(( ms1 + ms2 )))
  sync
  time_ours "$bench" restore "$loc" "$work/ours.vbk"
  inside+=("$(cat "$work/out")")
done
rm -rf "$work/unzipped" "$XDG_DATA_HOME/Trash"
report "restore of $size" "the same archive" "unzip -q + sqlite3 integrity_check" "<= 1.2" "the restore inside the process"
met 1.2

ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  rm -rf "$work/unzipped" "$work/unpacked"
  sync
  time_ref unzip -q "$work/ours.vbk" -d "$work/unzipped"
  sync
  time_ours "$bench" unpack "$work/ours.vbk" "$work/unpacked"
  inside+=("$(cat "$work/out")")
done
rm -rf "$work/unzipped" "$work/unpacked"
report "restore (unpack)" "$size" "unzip" "<= 1.2" "UnpackBackup inside the process"
met 1.2
read -r cancel removed < <("$bench" cancel "$work/ours.vbk" "$work/unpacked")
echo "restore: Cancel honoured after $cancel s (inside the process), working folder removed: $removed (target <= 1 s)"
fi

ours=(); ref=(); peaks=(); inside=(); floor=(); signin=(); ok=yes
for ((r = 0; r < reps; r++)); do
  timed ms1 peak sqlite3 "$db" "PRAGMA integrity_check"
  timed ms2 peak find "$loc/Data/Property Images" -type f
  ref+=($(( ms1 + ms2 )))
  time_ours "$bench" check "$loc"
  read -r status secs signing < "$work/out"; inside+=("$secs"); signin+=("$signing")
  [[ $status == ok ]] || ok=NO
  timed ms1 peak "$bench" start
  floor+=("$ms1")
done
echo "check and repair succeeded every time: $ok"
own_why=1 report "check and repair" "$size" "sqlite3+find" "<= 1.5" "CheckAndRepairDatabase inside the process"
met 1.5
ours_ms=$(median "${ours[@]}"); ref_ms=$(median "${ref[@]}"); floor_ms=$(median "${floor[@]}")
signin_ms=$(awk -v s="$(median "${signin[@]}")" 'BEGIN { printf "%d", s * 1000 }')
check_ms=$(awk -v s="$(median "${inside[@]}")" 'BEGIN { printf "%d", s * 1000 }')
libraries=$(ldd "$bench" | wc -l)
echo "  floor, the same program only starting and exiting ($libraries libraries): ${floor_ms} ms = $(ratio "$floor_ms" "$ref_ms") x sqlite3+find"
echo "  from Qt's start to the check: ${signin_ms} ms (opening the location, signing in, the exclusive lock)"
# Each commit in the data location's journal mode syncs the disk four times.
syncs="?"
if command -v strace > /dev/null; then
  syncs=$(strace -f -c -e trace=fdatasync,fsync "$bench" check "$loc" 2>&1 >/dev/null | awk '$NF ~ /^f(data)?sync$/ { n += $4 } END { print n + 0 }')
fi
echo "  disk syncs of one check: $syncs (signing in, the exclusive lock taken and given back, signing out)"
if ! awk -v r="$(ratio "$ours_ms" "$ref_ms")" 'BEGIN { exit !(r <= 1.5) }'; then
  rest=$(( ours_ms - floor_ms - signin_ms - check_ms ))
  printf 'WHY\tcheck and repair\t%s\n' "of ${ours_ms} ms against ${ref_ms} ms: process start with $libraries libraries ${floor_ms} ms ($(ratio "$floor_ms" "$ref_ms") x the reference alone), opening, signing in and the lock ${signin_ms} ms, the check ${check_ms} ms (integrity check as sqlite3's, picture folder scan), the rest (leaving, exit) ${rest} ms; $syncs disk syncs where sqlite3 makes none; load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
fi
load_note
[[ $ok == yes ]]
