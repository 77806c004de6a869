# Helpers shared by the bench/run-*.sh scripts (sourced, not run).
#   now                        nanoseconds since the epoch
#   median v1 v2 ...           the median of the values
#   timed OUTVAR PEAKVAR cmd…  runs cmd as a whole process; wall time in ms and peak memory in MB
#   result job size ours ref ratio target peak
#                              one machine-readable line for bench/run-all.sh (tab-separated)
now() { date +%s%N; }

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

timed() {
  local -n _ms=$1 _peak=$2
  shift 2
  local stats t0 t1
  stats=$(mktemp)
  t0=$(now)
  /usr/bin/time -f '%M' -o "$stats" "$@" >/dev/null
  t1=$(now)
  _ms=$(( (t1 - t0) / 1000000 ))
  _peak=$(( $(tail -1 "$stats") / 1024 ))
  rm -f "$stats"
}

result() {
  printf 'RESULT\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@"
}

# Installs a Debian package when its command is missing (benchmarks are not
# run by CI, so the tools they compare against are fetched here).
need() {
  local command=$1 package=${2:-$1}
  command -v "$command" >/dev/null && return 0
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$package" >/dev/null 2>&1 || true
  command -v "$command" >/dev/null || { echo "missing $command (Debian package $package)" >&2; return 1; }
}

load_note() {
  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
