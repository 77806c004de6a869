#!/usr/bin/env bash
# Backup, restore and check and repair of one data location (a 200 MB
# database and 20,000 photographs), each timed as a whole process against its
# reference tools, the medians of REPS runs (default 5):
#   backup  (target <= 1.2)  against sqlite3 ".backup" plus "zip -7 -r -q" of the same folders,
#   restore (target <= 1.2)  unpacking, against "unzip -q",
#   check   (target <= 1.5)  check and repair, against sqlite3 "PRAGMA integrity_check" plus "find".
# Each job's own time inside the process is printed beside. How soon Cancel
# is honoured while unpacking is timed inside the process: no tool has it.
# Usage: bench/run-backup.sh [database MB] [photographs]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
mb=${1:-200}; photos=${2:-20000}; reps=${REPS:-5}
need sqlite3
need zip
need unzip
bench_setup bench_backup
echo "making a $mb MB database and $photos photographs ..."
loc="$work/location"
"$bench" make "$loc" "$mb" "$photos"
db="$loc/Data/properties.sqlite"
# The reference zips the same folders: the copied database beside a link to the pictures.
mkdir -p "$work/ref/Data"
ln -s "$loc/Data/Property Images" "$work/ref/Data/Property Images"

ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  rm -f "$work/ref.zip" "$work/ref/Data/properties.sqlite" "$work/ours.vbk"
  timed ms1 peak sqlite3 "$db" ".backup '$work/ref/Data/properties.sqlite'"
  cd "$work/ref"
  timed ms2 peak zip -7 -r -q "$work/ref.zip" Data
  cd - >/dev/null
  ref+=($(( ms1 + ms2 )))
  time_ours "$bench" backup "$loc" "$work/ours.vbk"
  inside+=("$(cat "$work/out")")
done
echo "archives: zip $(stat -c %s "$work/ref.zip") bytes, ours $(stat -c %s "$work/ours.vbk") bytes"
report "backup" "$mb MB, $photos pictures" "sqlite3+zip" "<= 1.2, < 200 MB" "DoBackup inside the process"

ours=(); ref=(); peaks=(); inside=()
for ((r = 0; r < reps; r++)); do
  rm -rf "$work/unzipped" "$work/unpacked"
  time_ref unzip -q "$work/ours.vbk" -d "$work/unzipped"
  time_ours "$bench" unpack "$work/ours.vbk" "$work/unpacked"
  inside+=("$(cat "$work/out")")
done
rm -rf "$work/unzipped" "$work/unpacked"
report "restore (unpack)" "$mb MB, $photos pictures" "unzip" "<= 1.2" "UnpackBackup inside the process"
read -r cancel removed < <("$bench" cancel "$work/ours.vbk" "$work/unpacked")
echo "restore: Cancel honoured after $cancel s (inside the process), working folder removed: $removed (target <= 1 s)"

ours=(); ref=(); peaks=(); inside=(); ok=yes
for ((r = 0; r < reps; r++)); do
  timed ms1 peak sqlite3 "$db" "PRAGMA integrity_check"
  timed ms2 peak find "$loc/Data/Property Images" -type f
  ref+=($(( ms1 + ms2 )))
  time_ours "$bench" check "$loc"
  read -r status secs < "$work/out"; inside+=("$secs")
  [[ $status == ok ]] || ok=NO
done
echo "check and repair succeeded every time: $ok"
report "check and repair" "$mb MB, $photos pictures" "sqlite3+find" "<= 1.5" "CheckAndRepairDatabase inside the process"
load_note
[[ $ok == yes ]]
