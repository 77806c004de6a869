#!/usr/bin/env bash
# Publishing against lftp mirror on local FTP servers: the Python test server
# (pyftpdlib), proftpd and vsftpd, on three volumes of a site (2,000 x 16 KB with
# 50 x 4 MB, 5,000 x 200 KB, 10,000 x 210 KB), with 5 connections each:
# a first publish against "mirror -R -P 5", then a republish after one
# property changed against "mirror -R -P 5 --only-newer". Each pair runs
# REPEAT times (default 5; BIG_REPEAT for the 10,000-file volume, default
# REPEAT) and the medians are compared.
# Targets: first publish at least 1.2x lftp's speed on the Python server and
# at least 1.0x on proftpd and vsftpd; a republish at least 1.2x lftp's speed
# on each; a first publish logs in at most connections + 1 times (counted in
# the server's log; vsftpd's is not read).
# vsftpd runs through bench/run-publish-daemons.sh (DAEMONS=vsftpd LIMITS=0),
# which needs root; without root its rows are left out.
# Arguments, when given, replace the three volumes (they go to bench_publish:
# --files N --kb K --big N --big-mb M --connections C).
# Both sides are timed as whole processes (ours runs as a child process).
# Ends with the table rows: | job | size | ours | reference | ratio | target | peak memory |
set -eo pipefail
cd "$(dirname "$0")/.."
command -v lftp >/dev/null || { echo "missing lftp: run tools/install-deps.sh" >&2; exit 1; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_publish >/dev/null
export VORN_TEST_SCRIPTS_DIR="$PWD/tests/support"
repeat=${REPEAT:-5}
big_repeat=${BIG_REPEAT:-$repeat}
rows=$(mktemp) out=$(mktemp) status=$(mktemp)
trap 'rm -f "$rows" "$out" "$status"' EXIT

run() {   # server target repetitions volume...
  server=$1 target=$2 reps=$3; shift 3
  echo "== $server: $*"
  { build/bench/bench_publish "$@" --server "$server" --target "$target" --repeat "$reps" 2>&1; echo $? > "$status"; } | tee "$out"
  if [ "$(cat "$status")" = 0 ]; then
    grep '^|' "$out" >> "$rows"
  else
    echo "| publish | $* ($server) | FAILED | | | | |" >> "$rows"
  fi
}

servers="python"
if [ -x /usr/sbin/proftpd ]; then
  servers="python proftpd"
else
  echo "proftpd is not installed (tools/install-deps.sh installs it): its runs are left out." >&2
fi
# vsftpd: the daemons' script, its rows taken over.
run_vsftpd() {   # repetitions volume...
  local reps=$1; shift
  echo "== vsftpd: $*"
  if REPEAT=$reps DAEMONS=vsftpd LIMITS=0 bash bench/run-publish-daemons.sh "$@" > "$out" 2>&1; then
    grep -v '^|' "$out" || true
    sed -n '/^| [a-z]/p' "$out" | grep -v '^| job ' >> "$rows"
  else
    cat "$out"
    echo "| publish | $* (vsftpd) | FAILED | | | | |" >> "$rows"
  fi
}
if [ "$(id -u)" -eq 0 ]; then
  servers="$servers vsftpd"
else
  echo "not root: vsftpd's runs are left out (the daemon switches users)." >&2
fi
for server in $servers; do
  target=1.2
  [ "$server" = python ] || target=1.0
  if [ "$server" = vsftpd ]; then
    if [ $# -gt 0 ]; then
      run_vsftpd "$repeat" "$@"
    else
      run_vsftpd "$repeat" --files 2000 --kb 16 --big 50 --big-mb 4 --connections 5
      run_vsftpd "$repeat" --files 5000 --kb 200 --connections 5
      run_vsftpd "$big_repeat" --files 10000 --kb 210 --connections 5
    fi
    continue
  fi
  if [ $# -gt 0 ]; then
    run "$server" "$target" "$repeat" "$@"
  else
    run "$server" "$target" "$repeat" --files 2000 --kb 16 --big 50 --big-mb 4 --connections 5
    run "$server" "$target" "$repeat" --files 5000 --kb 200 --connections 5
    run "$server" "$target" "$big_repeat" --files 10000 --kb 210 --connections 5
  fi
done
echo
echo "| job | size | ours (median) | reference (median) | ratio | target | peak memory |"
echo "|---|---|---|---|---|---|---|"
grep '^|' "$rows"
