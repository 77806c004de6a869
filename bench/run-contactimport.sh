#!/usr/bin/env bash
# The contact import itself (the wizard's preview is bench/run-importtextpreview.sh):
# COUNT contacts (default 100,000) imported into an empty data location from a
# text file and from vCards, the import timed inside the process, against
# sqlite3 inserting the same rows with ".import --csv" into a database file
# whose table has the same columns and indexes as Contacts' ones the import
# fills, timed as a whole process; the medians of REPS runs (default 3).
# Prints each ratio beside its target (<= 2).
# Usage: bench/run-contactimport.sh [count]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=${1:-100000}; reps=${REPS:-3}
need sqlite3
bench_setup bench_contactimport
echo "writing $count contacts as a text file and as vCards ..."
"$bench" make "$work/template" "$work/contacts.csv" "$work/contacts.vcf" "$count"
columns="Title,FirstName,LastName,HomeStreet,HomeCity,HomePostcode,HomePhone,HomeMobile,HomeEmail,BusinessJobTitle,ContactNotes"
schema="CREATE TABLE Contacts ($(echo "$columns" | sed 's/,/ TEXT, /g') TEXT);
CREATE INDEX Contacts_LastName ON Contacts (LastName);
CREATE INDEX Contacts_Name ON Contacts (LastName, FirstName);"
for source in text vcard; do
  file=$work/contacts.csv; [[ $source == vcard ]] && file=$work/contacts.vcf
  ours=(); ref=(); peaks=(); inside=()
  for ((r = 0; r < reps; r++)); do
    rm -rf "$work/loc"; cp -r "$work/template" "$work/loc"
    time_ours "$bench" "$source" "$work/loc" "$file"
    read -r imported secs < "$work/out"; inside+=("$secs")
    rm -f "$work/ref.sqlite"
    sqlite3 "$work/ref.sqlite" "$schema"
    time_ref sqlite3 "$work/ref.sqlite" ".import --csv --skip 1 '$work/contacts.csv' Contacts"
  done
  echo "$imported contacts imported from the $source source"
  # The import alone is compared; the whole process (start, reading, preview) is shown beside it.
  whole=("${ours[@]}"); ours=()
  for s in "${inside[@]}"; do ours+=("$(awk -v s="$s" 'BEGIN { printf "%d", s * 1000 }')"); done
  inside=("${whole[@]}")
  report "contact import from $source" "$count contacts" "sqlite3 .import --csv" "<= 2" "whole process" "ms"
done
load_note
