#!/usr/bin/env bash
# Sending 500 responses by SMTP, every other one with a 1 MB PDF, over one
# connection to the tests' aiosmtpd server (messages discarded), against
# Python's smtplib sending the same messages over one connection to a second
# such server; both timed as whole processes, the medians of REPS runs
# (default 5). No target is set; the sending alone, timed inside each
# process, is printed beside.
# Usage: bench/run-smtp.sh [messages] [attachment MB]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
messages=${1:-500}; mb=${2:-1}; reps=${REPS:-5}
python=/usr/bin/python3
"$python" -c 'import aiosmtpd' 2>/dev/null || { echo "missing aiosmtpd (Debian package python3-aiosmtpd)" >&2; exit 1; }
bench_setup bench_smtp
servers=()
trap 'for p in "${servers[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

start_server() {   # name; sets port_<name>
  mkdir -p "$work/$1"
  "$python" tests/support/smtp_server.py --maildir "$work/$1" --discard > "$work/$1.port" &
  servers+=($!)
  for ((i = 0; i < 200; i++)); do
    grep -q '^PORT' "$work/$1.port" && break
    sleep 0.05
  done
  printf -v "port_$1" '%s' "$(awk '/^PORT/ { print $2 }' "$work/$1.port")"
}
start_server ours
start_server theirs

cat > "$work/sender.py" <<'PY'
import smtplib, sys, time
from email.message import EmailMessage
port, count, pdf = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
data = open(pdf, 'rb').read()
start = time.monotonic()
s = smtplib.SMTP('127.0.0.1', port)
for i in range(1, count + 1):
    m = EmailMessage()
    m['From'] = 'Estate Office <office@agency.example>'
    m['To'] = 'customer%d@example.com' % i
    m['Subject'] = 'Properties matching your enquiry %d' % i
    m.set_content('Dear customer,\r\n\r\nIn response to your enquiry, see the properties below.\r\n' * 20)
    if i % 2 == 0:
        m.add_attachment(data, maintype='application', subtype='pdf', filename='Enquiry %d.pdf' % i)
    s.send_message(m, to_addrs=['customer%d@example.com' % i, 'archive@agency.example'])
s.quit()
print('%.3f' % (time.monotonic() - start))
PY
"$bench" pdf "$work/listing.pdf" "$mb"

ours=(); ref=(); peaks=(); inside=(); ref_inside=()
for ((r = 0; r < reps; r++)); do
  time_ours "$bench" send "$port_ours" "$messages" "$work/listing.pdf"
  read -r secs tenth < "$work/out"; inside+=("$secs")
  timed_keep "$work/out" ms peak "$python" "$work/sender.py" "$port_theirs" "$messages" "$work/listing.pdf"
  ref+=("$ms"); ref_inside+=("$(cat "$work/out")")
done
received_ours=$(wc -l < "$work/ours/received"); received_theirs=$(wc -l < "$work/theirs/received")
connections=$(wc -l < "$work/ours/connections")
echo "received: ours $received_ours over $connections connection(s), smtplib $received_theirs (expected $(( messages * reps )) each)"
echo "smtplib's sending alone inside Python: $(median "${ref_inside[@]}") s; ours $(( tenth / 1024 )) MB after a tenth of the messages"
report "SMTP send" "$messages messages, every other with $mb MB" "smtplib" "-" "the sending alone inside the process"
load_note
[[ $received_ours == $(( messages * reps )) && $connections == "$reps" ]]
