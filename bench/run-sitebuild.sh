#!/usr/bin/env bash
# Site build benchmark, measured against reference tools in the same run:
#  1. A full build (pages and pictures) against vipsthumbnail making the same
#     pictures in the same boxes with the same parallelism (one process per core).
#  2. The same build again with nothing changed: no picture decoded, output
#     byte-identical, time against the first build.
#  3. Pages alone (HTML-only build) in pages per second, against Hugo rendering
#     the same number of pages from a minimal theme when hugo is installed.
# Usage: bench/run-sitebuild.sh [properties photos width height]
#   default a quick run: 200 properties, 10 photographs of 1600x1200 each;
#   the full run: bench/run-sitebuild.sh 5000 10 4000 3000
set -euo pipefail
cd "$(dirname "$0")/.."
properties=${1:-200}; photos=${2:-10}; width=${3:-1600}; height=${4:-1200}
command -v vipsthumbnail >/dev/null || { echo "missing vipsthumbnail: run tools/install-deps.sh" >&2; exit 1; }
# Hugo is only the page-speed reference; it is not needed to build or test.
if ! command -v hugo >/dev/null; then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq hugo >/dev/null 2>&1 || true
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_sitebuild >/dev/null
bench=build/bench/bench_sitebuild
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s%N; }
cores=$(nproc)

echo "Making $properties properties with $photos photographs of ${width}x${height}..."
"$bench" make "$work/loc" "$properties" "$photos" "$width" "$height" 40
cat "$work/loc/Data/Property Images/"*.jpg >/dev/null

read -r full_ms pages decoded < <("$bench" build "$work/loc" "$work/site")
"$bench" boxes "$work/loc" > "$work/boxes.txt"
mkdir -p "$work/vips"
awk -F'\t' -v out="$work/vips" '{ print $1 "\t" $2 "x" $3 "\t" out "/" NR ".jpg[Q=85,strip]" }' "$work/boxes.txt" > "$work/jobs.txt"
t0=$(now)
tr '\t\n' '\0\0' < "$work/jobs.txt" |
  xargs -0 -n 3 -P "$cores" sh -c 'VIPS_CONCURRENCY=1 vipsthumbnail "$0" -s "$1" -o "$2"'
t1=$(now)
vips=$(( (t1 - t0) / 1000000 ))
count=$(wc -l < "$work/boxes.txt")
echo "full build: ${full_ms} ms, ${pages} pages, ${decoded} pictures decoded; vipsthumbnail, ${count} pictures on ${cores} processes: ${vips} ms"
awk -v a="$full_ms" -v b="$vips" 'BEGIN { printf "ratio full build / vipsthumbnail: %.2f (target <= 1.3)\n", a / b }'

cp -a "$work/site" "$work/site-first"
read -r again_ms _ again_decoded < <("$bench" build "$work/loc" "$work/site")
same=yes; diff -r -q "$work/site-first" "$work/site" >/dev/null || same=NO
echo "unchanged rebuild: ${again_ms} ms, ${again_decoded} pictures decoded, output byte-identical: ${same}"
awk -v a="$again_ms" -v b="$full_ms" 'BEGIN { printf "ratio rebuild / full build: %.3f (target < 0.10)\n", a / b }'

read -r html_ms html_pages _ < <("$bench" build "$work/loc" "$work/html" html)
awk -v ms="$html_ms" -v p="$html_pages" 'BEGIN { printf "HTML-only build: %d pages in %d ms, %.0f pages per second\n", p, ms, p * 1000 / (ms > 0 ? ms : 1) }'
if command -v hugo >/dev/null; then
  site="$work/hugo"; mkdir -p "$site/content" "$site/layouts/_default"
  printf 'baseURL = "http://example.com/"\ntitle = "Bench"\n' > "$site/config.toml"
  printf '<html><body><h1>{{ .Title }}</h1>{{ .Content }}</body></html>\n' > "$site/layouts/_default/single.html"
  printf '<html><body>{{ range .Pages }}<a href="{{ .RelPermalink }}">{{ .Title }}</a>{{ end }}</body></html>\n' > "$site/layouts/_default/list.html"
  for i in $(seq 1 "$html_pages"); do printf -- '---\ntitle: "Property %d"\n---\nA family home.\n' "$i" > "$site/content/p$i.md"; done
  t0=$(now); hugo -s "$site" -d "$work/hugo-out" --quiet >/dev/null; t1=$(now)
  hugo_ms=$(( (t1 - t0) / 1000000 ))
  echo "hugo, ${html_pages} pages: ${hugo_ms} ms"
  awk -v a="$html_ms" -v b="$hugo_ms" 'BEGIN { printf "ratio HTML-only build / hugo: %.2f (target <= 1)\n", a / b }'
else
  echo "hugo not installed (Debian package hugo): page comparison skipped"
fi
