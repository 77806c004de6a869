# Helpers shared by the bench/run-*.sh scripts (sourced, not run).
#   now                        nanoseconds since the epoch
#   median v1 v2 ...           the median of the values
#   timed OUTVAR PEAKVAR cmd…  runs cmd as a whole process; wall time in ms and peak memory in MB
#                              (its processor time, user and system, in ms is left in last_cpu)
#   timed_keep FILE OUTVAR PEAKVAR cmd…
#                              as timed, keeping cmd's standard output in FILE
#   ratio a b                  a / b with two decimals
#   bench_build target…        configures build/ (Release) and builds the targets
#   bench_setup target…        bench_build, then sets bench (the first target's program) and
#                              work (a temporary folder removed on exit) and prints the load
#   time_ref cmd…              one run of the reference, timed: its ms appended to the array ref
#   time_ours cmd…             one run of ours, timed: its ms appended to ours, its peak to
#                              peaks, its standard output kept in $work/out
#   time_floor cmd…            one run of the floor under a window (the same program showing
#                              an empty window of the same kind), timed: its ms appended to
#                              floors, its peak to floorpeaks, its phases kept for floor_profile
#   floor_profile              the medians of the floor's phases kept since the last report,
#                              in the order the program ran them
#   report job size refname target [inside-label [unit]]
#                              from the arrays ours, ref and peaks (ms and MB of each run,
#                              whole processes) and inside (our job's own time inside its
#                              process, printed after inside-label): prints the medians and
#                              the ratio ours / reference beside the target, then the RESULT line;
#                              where our program printed its phases (bench/BenchPhases.h), their
#                              medians; a row whose target is not met gets a WHY line: the
#                              phases and floor_note (what the script measured of the floor
#                              under the job, if anything)
#   result job size ours ref ratio target peak
#                              one machine-readable line for bench/run-all.sh (tab-separated)
#   why job text               one line saying what stops a row that is not met, for
#                              bench/run-all.sh to print under its table
#   target_met ratio peak target
#                              succeeds when the ratio meets the target's first "<= x" (or
#                              "< x", ">= x", "> x") and the peak in MB its "< n MB", if any
#   perf_summary cmd…          runs cmd once under perf (sampling) and prints one line: the
#                              largest shares of its processor time by library, each with
#                              its largest functions; says so when perf cannot record
#   io_summary cmd…            runs cmd once under strace and prints "<n> system calls, <b> bytes
#                              read": what it asked of the kernel, whole process (libraries' loading
#                              included); says so when strace is missing
#   vips_lists BOXES DIR       splits BOXES ("source<tab>box" lines) into one list of sources per
#                              box and core in DIR (made afresh), named in DIR/parts ("box<tab>list")
#   vips_run DIR OUT           vipsthumbnail over each list of DIR, one process per core at a time,
#                              the pictures into OUT/<box>/; prints the milliseconds taken
#   same_libraries bench program
#                              fails, naming them, when the benchmark program loads other
#                              libraries at start than the program it stands for (its time
#                              would not be the program's)
# From bash's own clock: starting date would be counted in the times.
now() { local t=${EPOCHREALTIME/[.,]/}; echo "${t}000"; }

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

timed() {
  local -n _ms=$1 _peak=$2
  shift 2
  _timed_run /dev/null "$@"
}

timed_keep() {
  local -n _ms=$2 _peak=$3
  local _tr_file=$1
  shift 3
  _timed_run "$_tr_file" "$@"
}

_timed_run() {
  # Locals named apart from the caller's variables, which the namerefs reach.
  local _tr_out=$1 _tr_stats _tr_t0 _tr_t1 _tr_user _tr_sys _tr_kb
  shift
  _tr_stats=$(mktemp)
  _tr_t0=${EPOCHREALTIME/[.,]/}
  # The moment of launch, for a program that reports its time before main.
  VORN_BENCH_LAUNCHED=$_tr_t0 /usr/bin/time -f '%U %S %M' -o "$_tr_stats" "$@" >"$_tr_out"
  _tr_t1=${EPOCHREALTIME/[.,]/}
  _ms=$(( (_tr_t1 - _tr_t0) / 1000 ))
  # The last line: a failed command's status line comes before it.
  read -r _tr_user _tr_sys _tr_kb < <(tail -1 "$_tr_stats")
  _peak=$(( _tr_kb / 1024 ))
  last_cpu=$(awk -v u="$_tr_user" -v s="$_tr_sys" 'BEGIN { printf "%d", (u + s) * 1000 }')
  rm -f "$_tr_stats"
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

bench_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build --target "$@" >/dev/null
}

bench_setup() {
  bench_build "$@"
  bench=$PWD/build/bench/$1
  export VORN_SYSTEM_DIR="$PWD/system"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  load_note
}

time_ref() {
  local ms peak
  timed ms peak "$@"
  ref+=("$ms")
}

time_ours() {
  local ms peak
  # Kept for report: a row that misses its target without a phase profile is sampled once more.
  _last_ours=("$@")
  timed_keep "$work/out" ms peak "$@"
  ours+=("$ms"); peaks+=("$peak")
  _keep_phases "$work/out" "$ms" "${#ours[@]}" "$work/phases"
}

time_floor() {
  local ms peak
  timed_keep "$work/floorout" ms peak "$@"
  floors+=("$ms"); floorpeaks+=("$peak")
  _keep_phases "$work/floorout" "$ms" "${#floors[@]}" "$work/floorphases"
}

# Its phases (name, ms, page faults), and the exit after the last of them: the rest of the whole time.
_keep_phases() {   # output total-ms run phases-file
  grep -q '^PHASE' "$1" || return 0
  awk -F'\t' -v OFS='\t' -v total="$2" -v run="$3" '
    /^PHASE/ { s += $3; print run, $2, $3, $4 }
    END { print run, "exit", total - s, "" }' "$1" >> "$4"
}

# The medians of the phases time_ours kept, in the order the program ran them.
phase_profile() {
  _phase_medians "$work/phases"
}

floor_profile() {
  _phase_medians "$work/floorphases"
}

# "name ms" per phase, with its page faults where the program counted them.
_phase_medians() {
  [[ -s $1 ]] || return 0
  local name faults entry list=()
  while IFS= read -r name; do
    entry="$name $(median $(awk -F'\t' -v n="$name" '$2 == n { print $3 }' "$1")) ms"
    faults=$(awk -F'\t' -v n="$name" '$2 == n && $4 != "" { print $4 }' "$1")
    [[ -n $faults ]] && entry+=" ($(median $faults) page faults)"
    list+=("$entry")
  done < <(awk -F'\t' '!seen[$2]++ { print $2 }' "$1")
  local IFS=';'
  echo "${list[*]}" | sed 's/;/, /g'
}

target_met() {
  awk -v r="$1" -v p="$2" -v t="$3" 'BEGIN {
      ok = 1
      if (match(t, /^ *(<=|>=|<|>) *[0-9.]+/)) {
        s = substr(t, RSTART, RLENGTH); op = s; gsub(/[ 0-9.]/, "", op); gsub(/[^0-9.]/, "", s); s += 0; r += 0
        ok = (op == "<=" && r <= s) || (op == "<" && r < s) || (op == ">=" && r >= s) || (op == ">" && r > s)
      }
      if (match(t, /< *[0-9.]+ *MB/)) {
        m = substr(t, RSTART, RLENGTH); gsub(/[^0-9.]/, "", m)
        ok = ok && p + 0 < m + 0
      }
      exit !ok }'
}

why() {
  printf 'WHY\t%s\t%s\n' "$1" "$2"
}

report() {
  local _rp_ours _rp_ref _rp_peak _rp_ratio _rp_inside=""
  _rp_ours=$(median "${ours[@]}"); _rp_ref=$(median "${ref[@]}"); _rp_peak=$(median "${peaks[@]}")
  _rp_ratio=$(ratio "$_rp_ours" "$_rp_ref")
  [[ -n ${5:-} ]] && _rp_inside="; $5 $(median "${inside[@]}") ${6:-s}"
  echo "$1 ($2), ${#ours[@]} runs each, medians, whole processes"
  echo "  $3: ${_rp_ref} ms"
  echo "  ours: ${_rp_ours} ms, peak ${_rp_peak} MB$_rp_inside"
  echo "  ratio (ours / $3): $_rp_ratio (target $4)"
  local _rp_profile
  _rp_profile=$(phase_profile)
  [[ -n $_rp_profile ]] && echo "  where ours spends it (medians): $_rp_profile"
  [[ -n ${floor_note:-} ]] && echo "  $floor_note"
  result "$1" "$2" "${_rp_ours} ms" "$3 ${_rp_ref} ms" "$_rp_ratio" "$4" "$_rp_peak MB"
  # A script that says itself what stops the row sets own_why.
  if [[ -z ${own_why:-} ]] && ! target_met "$_rp_ratio" "$_rp_peak" "$4"; then
    local _rp_why="${floor_note:+$floor_note; }${_rp_profile:+ours: $_rp_profile}"
    if [[ -z $_rp_profile && ${#_last_ours[@]} -gt 0 ]]; then
      _rp_why="${_rp_why:+$_rp_why; }$(load_note); of one run of ours, $(perf_summary "${_last_ours[@]}")"
    fi
    why "$1" "${_rp_why:-no profile printed}"
  fi
  [[ -n ${work:-} ]] && rm -f "$work/phases" "$work/floorphases"
  return 0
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

same_libraries() {
  local bench=$1 program=$2 diff
  diff=$(diff <(ldd "$bench" | awk '{print $1}' | sort) <(ldd "$program" | awk '{print $1}' | sort) | grep '^[<>]') || true
  if [[ -n $diff ]]; then
    echo "$(basename "$bench") and $(basename "$program") load other libraries at start (< only the benchmark, > only the program):" >&2
    echo "$diff" >&2
    return 1
  fi
  echo "$(basename "$bench") loads the libraries the program loads at start ($(ldd "$program" | wc -l))"
}

perf_summary() {
  command -v perf >/dev/null || { echo "no profile (perf is not installed: Debian package linux-perf)"; return 0; }
  local data
  data=$(mktemp)
  if ! perf record -q -F 499 -o "$data" -- "$@" >/dev/null 2>&1; then
    rm -f "$data"
    echo "no profile (perf could not record; kernel.perf_event_paranoid is $(cat /proc/sys/kernel/perf_event_paranoid 2>/dev/null))"
    return 0
  fi
  # Lines "  15.35%  libjpeg.so.62.3.0  [.] jpeg_idct_6x6"; a stripped library's
  # own functions show as addresses and are counted as "unnamed".
  perf report -i "$data" --no-children --sort dso,sym --stdio -q 2>/dev/null | awk '
    match($0, /\[[.k]\] /) {
      p = $1; sub(/%/, "", p); p += 0; lib = $2; sym = substr($0, RSTART + RLENGTH)
      sub(/ +$/, "", sym); gsub(/\(anonymous namespace\)::/, "", sym); sub(/\(.*/, "", sym)
      if (sym ~ /^0x[0-9a-f]+$/) sym = "unnamed"
      if (lib == "[kernel.kallsyms]") lib = "kernel"
      sub(/\.so.*/, "", lib)
      bylib[lib] += p; bysym[lib, sym] += p
      if (!((lib, sym) in seen)) { seen[lib, sym] = 1; syms[lib] = syms[lib] SUBSEP sym }
    }
    END {
      out = ""
      for (n = 0; n < 4; n++) {
        best = ""; for (l in bylib) if (!(l in done) && (best == "" || bylib[l] > bylib[best])) best = l
        if (best == "" || bylib[best] < 1) break
        done[best] = 1
        k = split(substr(syms[best], 2), list, SUBSEP); inner = ""
        for (m = 0; m < 3; m++) {
          b = ""; for (i = 1; i <= k; i++) if (!((best, list[i]) in used) && (b == "" || bysym[best, list[i]] > bysym[best, b])) b = list[i]
          if (b == "" || bysym[best, b] < 2) break
          used[best, b] = 1
          inner = inner (inner == "" ? "" : ", ") sprintf("%s %.0f%%", b, bysym[best, b])
        }
        out = out (out == "" ? "" : "; ") sprintf("%s %.0f%%", best, bylib[best]) (inner == "" ? "" : " (" inner ")")
      }
      print "perf: " (out == "" ? "no samples" : out)
    }'
  rm -f "$data"
}

io_summary() {
  command -v strace >/dev/null || { echo "no system call count (strace is not installed)"; return 0; }
  local trace
  trace=$(mktemp)
  strace -f -qq -o "$trace" "$@" >/dev/null 2>&1 || true
  # Lines "[pid] read(3, "..."..., 16384) = 16384"; a call another thread interrupted ends
  # on its "<... read resumed>" line, which is not a second call.
  awk '/^[0-9]+ +[a-z_0-9]+\(|^[a-z_0-9]+\(/ { calls++ }
       /(^|[ >])(read|pread64)\(|<\.\.\. (read|pread64) resumed>/ { if (match($0, /= [0-9]+$/)) bytes += substr($0, RSTART + 2) }
       END { printf "%d system calls, %d bytes read\n", calls, bytes }' "$trace"
  rm -f "$trace"
}

vips_lists() {
  rm -rf "$2"; mkdir -p "$2"
  awk -F'\t' -v C="$(nproc)" -v dir="$2" '{ n[$2]++; src[$2, n[$2]] = $1 }
    END { for (b in n) { per = int((n[b] + C - 1) / C)
            for (i = 1; i <= n[b]; i++) { part = dir "/" b "." int((i - 1) / per); print src[b, i] > part
              if (!(part in seen)) { seen[part] = 1; print b "\t" part > (dir "/parts") } } } }' "$1"
}

vips_run() {
  local dir=$1 out=$2 cores running=0 box part t0
  cores=$(nproc)
  rm -rf "$out"
  t0=$(now)
  while IFS=$'\t' read -r box part; do
    mkdir -p "$out/$box"
    xargs -d '\n' -a "$part" env VIPS_CONCURRENCY=1 vipsthumbnail -s "$box" -o "$out/$box/%s.jpg[Q=85,strip]" >/dev/null &
    if ((++running >= cores)); then wait -n; running=$((running - 1)); fi
  done < "$dir/parts"
  wait
  echo $(( ($(now) - t0) / 1000000 ))
}
