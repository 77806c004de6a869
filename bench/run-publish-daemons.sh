#!/usr/bin/env bash
# Publishing against lftp mirror on vsftpd and pure-ftpd as web hosts run
# them: Debian's packages, unpacked into a temporary folder (they conflict
# with proftpd-basic) and started on 127.0.0.1 with their own configuration.
# Each daemon runs twice: without a limit, then with a per-address limit of 2
# below the 5 connections asked for (every file must still arrive).
# pure-ftpd keeps its default password hash, so each login costs seconds.
# The site is shaped like one of 200 properties (4,438 files of 60 KB) unless
# arguments are given (they go to bench_publish: --files N --kb K --big N
# --big-mb M --connections C). Each pair runs REPEAT times (default 5) and the
# medians are compared.
# Targets for the first publish without a limit: at least 1.0x lftp's speed
# on vsftpd, at least 0.67x (within 1.5 times its time) on pure-ftpd; with the
# limit, every file sent. A republish: at least 1.2x lftp --only-newer's speed.
# DAEMONS (default "vsftpd pure-ftpd") and LIMITS (default "0 2") choose the
# runs; bench/run-publish.sh runs vsftpd without a limit this way.
# Needs root (the daemons switch users). A vsftpd installed in /usr/sbin is
# used as it is (stopped as a service, it is started here with its own
# configuration); otherwise the packages are unpacked as above.
# Ends with the table rows: | job | size | ours | reference | ratio | target | peak memory |
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || { echo "run as root: the FTP daemons switch users" >&2; exit 1; }
command -v lftp >/dev/null || { echo "missing lftp: run tools/install-deps.sh" >&2; exit 1; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_publish >/dev/null
bench="$PWD/build/bench/bench_publish"
export VORN_TEST_SCRIPTS_DIR="$PWD/tests/support"
repeat=${REPEAT:-5}
volume=("$@")
[[ ${#volume[@]} -eq 0 ]] && volume=(--files 4438 --kb 60 --connections 5)

work=$(mktemp -d)
chmod 755 "$work"
daemon=""
cleanup() { [[ -n "$daemon" ]] && kill "$daemon" 2>/dev/null; rm -rf "$work"; }
rows="$work/rows"
: > "$rows"

# Runs the bench against the daemon on the port: label, target, user, password.
measure() {
  local label=$1 target=$2 user=$3 password=$4 port=$5
  echo "== $label"
  local status=0
  BENCH_FTP_PORT=$port BENCH_FTP_ROOT="$work/root" BENCH_FTP_USER=$user BENCH_FTP_PASSWORD=$password \
    "$bench" "${volume[@]}" --server external --target "$target" --repeat "$repeat" > "$work/out" 2>&1 || status=$?
  grep -v '^Making' "$work/out" | grep -v '^|' | grep -v '^RESULT' | grep -v '^WHY' || true
  if [[ $status -eq 0 ]]; then
    sed -n 's/^| \([^|]*\) | \([^|]*\), external,/| \1 | \2, '"$label"',/p' "$work/out" >> "$rows"
    sed -n 's/^\(RESULT\t[^\t]*\t[^\t]*\), external,/\1, '"$label"',/p' "$work/out"
    sed -n 's/^\(WHY\t[^\t]*\t[^\t]*\), external,/\1, '"$label"',/p' "$work/out"
  else
    echo "| publish | ${volume[*]} ($label) | FAILED | | | | |" >> "$rows"
  fi
}
trap cleanup EXIT
daemons=${DAEMONS:-vsftpd pure-ftpd}
limits=${LIMITS:-0 2}
packages=()
if [[ " $daemons " == *" vsftpd "* && ! -x /usr/sbin/vsftpd ]]; then packages+=(vsftpd); fi
if [[ " $daemons " == *" pure-ftpd "* ]]; then packages+=(pure-ftpd pure-ftpd-common); fi
if [[ ${#packages[@]} -gt 0 ]]; then
  (cd "$work" && apt-get download "${packages[@]}" >/dev/null 2>&1)
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/pkg"; done
fi
vsftpd=$work/pkg/usr/sbin/vsftpd
if [[ -x /usr/sbin/vsftpd ]]; then vsftpd=/usr/sbin/vsftpd; fi

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# A served folder the daemon's user may write into, with "ours" and "lftp".
serve_root() {
  rm -rf "$work/root"; mkdir -p "$work/root/ours" "$work/root/lftp"
  chown "$1" "$work/root/ours" "$work/root/lftp"
}

stop_daemon() { kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; daemon=""; }

run_vsftpd() {   # per-address limit (0: none), bench arguments
  local limit=$1; shift
  local port; port=$(free_port)
  serve_root daemon
  mkdir -p "$work/empty"
  cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_root=$work/root
no_anon_password=YES
ftp_username=daemon
anon_umask=022
secure_chroot_dir=$work/empty
pasv_min_port=61001
pasv_max_port=65000
max_per_ip=$limit
max_clients=100
seccomp_sandbox=NO
xferlog_enable=NO
CONF
  "$vsftpd" "$work/vsftpd.conf" & daemon=$!
  sleep 1
  local target=1.0
  [[ "$limit" != 0 ]] && target=0
  measure "vsftpd, limit ${limit/#0/none}" "$target" anonymous x "$port"
  stop_daemon
}

run_pureftpd() {   # per-address limit (0: none), bench arguments
  local limit=$1; shift
  local port; port=$(free_port)
  serve_root nobody
  rm -f "$work/pure.passwd" "$work/pure.pdb"
  printf 'secret\nsecret\n' | "$work/pkg/usr/bin/pure-pw" useradd user -u nobody -g nogroup -d "$work/root" \
    -f "$work/pure.passwd" -m -F "$work/pure.pdb" >/dev/null
  local cap=()
  [[ "$limit" != 0 ]] && cap=(-C "$limit")
  "$work/pkg/usr/sbin/pure-ftpd" -S "127.0.0.1,$port" -l "puredb:$work/pure.pdb" -E -A -H -c 100 \
    -p 61001:65000 "${cap[@]}" & daemon=$!
  sleep 1
  local target=0.67
  [[ "$limit" != 0 ]] && target=0
  measure "pure-ftpd, limit ${limit/#0/none}" "$target" user secret "$port"
  stop_daemon
}

for limit in $limits; do
  if [[ " $daemons " == *" vsftpd "* ]]; then run_vsftpd "$limit"; fi
  if [[ " $daemons " == *" pure-ftpd "* ]]; then run_pureftpd "$limit"; fi
done
echo
echo "| job | size | ours (median) | reference (median) | ratio | target | peak memory |"
echo "|---|---|---|---|---|---|---|"
cat "$rows"
