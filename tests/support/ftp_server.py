#!/usr/bin/python3
"""A small FTP server for tests (pyftpdlib), with injectable faults.

Usage: ftp_server.py --root DIR --user U --password P [--faults FILE]
                     [--log FILE] [--max-cons N] [--max-cons-per-ip N]
                     [--max-logins-per-ip N] [--read-limit BYTES]
                     [--login-delay-ms MS]

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it listens.

The faults file (JSON, re-read whenever it changes) holds a list of rules:
  {"cmd": "STOR", "match": "a.html", "times": 2, "action": "reply",
   "reply": "450 File busy."}
cmd      FTP command the rule applies to (upper case)
match    optional substring of the command's argument
times    how many matching commands the rule acts on (default: always)
action   "reply"  answer with "reply" instead of running the command
         "drop"   close the control connection without answering
         "hang"   never answer (the client runs into its time-out)
         "dropafter" (STOR only) accept the upload, then drop the connection
                  after "bytes" bytes were received
         "delay"  run the command only after "ms" milliseconds (a stall)

--max-cons N is pyftpdlib's max_cons: it counts every socket, data
connections included, so it is no limit of logins; limits per address use
--max-cons-per-ip (control connections only).

--max-cons-per-ip N answers a further connection from the same address with
"421 Too many connections" at once; --max-logins-per-ip N lets it in but
answers its PASS with "530 Sorry, the maximum number of clients (N) ..." and
closes it, as proftpd's MaxClientsPerHost does.

--read-limit slows uploads down to that many bytes a second (0: no limit).

--login-delay-ms answers each PASS only after that many milliseconds, as
servers that hash passwords slowly on purpose do; other connections are
served meanwhile.

Every command received is appended to the log file as "<CMD> <arg>" (the
password of PASS is not written).
"""

import argparse
import json
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

_lock = threading.Lock()
_faults_path = None
_faults_mtime = None
_rules = []
_log_path = None


def _load_rules():
    global _faults_mtime, _rules
    if not _faults_path or not os.path.exists(_faults_path):
        if _rules:
            _rules = []
            _faults_mtime = None
        return
    st = os.stat(_faults_path)
    mtime = (st.st_ino, st.st_mtime_ns, st.st_size)
    if mtime == _faults_mtime:
        return
    try:
        with open(_faults_path, encoding="utf-8") as f:
            rules = json.load(f)
    except (OSError, ValueError):
        return
    _faults_mtime = mtime
    _rules = [dict(r) for r in rules]


def _match(cmd, arg):
    with _lock:
        _load_rules()
        for rule in _rules:
            if rule.get("cmd", "").upper() != cmd:
                continue
            if rule.get("match") and rule["match"] not in (arg or ""):
                continue
            times = rule.get("times")
            if times is not None:
                if times <= 0:
                    continue
                rule["times"] = times - 1
            return rule
    return None


def _log(cmd, arg):
    if not _log_path:
        return
    if cmd == "PASS":
        arg = "***"
    with _lock:
        with open(_log_path, "a", encoding="utf-8") as f:
            f.write("%s %s\n" % (cmd, arg or ""))


class FaultyDTPHandler(ThrottledDTPHandler):
    read_limit = 0

    def handle_read(self):
        ThrottledDTPHandler.handle_read(self)
        limit = getattr(self.cmd_channel, "drop_after", None)
        if limit is not None and self.tot_bytes_received >= limit:
            channel = self.cmd_channel
            channel.drop_after = None
            self.close()
            channel.close()


class FaultyHandler(FTPHandler):
    dtp_handler = FaultyDTPHandler
    drop_after = None
    max_logins_per_ip = 0
    login_delay = 0.0
    login_waited = False
    logged_in = {}   # address -> handlers logged in from it

    def on_login(self, username):
        FaultyHandler.logged_in.setdefault(self.remote_ip, set()).add(self)

    def close(self):
        FaultyHandler.logged_in.get(getattr(self, "remote_ip", None), set()).discard(self)
        FTPHandler.close(self)

    def pre_process_command(self, line, cmd, arg):
        if cmd == "PASS" and self.login_delay > 0 and not self.login_waited:
            self.login_waited = True
            self.call_later(self.login_delay, self.pre_process_command, line, cmd, arg)
            return
        self.login_waited = False
        _log(cmd, arg)
        if cmd == "PASS" and self.max_logins_per_ip > 0:
            if len(FaultyHandler.logged_in.get(self.remote_ip, ())) >= self.max_logins_per_ip:
                self.respond("530 Sorry, the maximum number of clients (%d) from your host are already connected."
                             % self.max_logins_per_ip)
                self.close_when_done()
                return
        rule = _match(cmd, arg)
        if rule is not None:
            action = rule.get("action", "reply")
            if action == "reply":
                self.respond(rule.get("reply", "550 Injected failure."))
                return
            if action == "drop":
                self.close()
                return
            if action == "hang":
                return
            if action == "dropafter":
                self.drop_after = int(rule.get("bytes", 1))
            if action == "delay":
                self.call_later(int(rule.get("ms", 0)) / 1000.0, FTPHandler.pre_process_command, self, line, cmd, arg)
                return
        FTPHandler.pre_process_command(self, line, cmd, arg)


def main():
    global _faults_path, _log_path
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--faults")
    parser.add_argument("--log")
    parser.add_argument("--max-cons", type=int, default=0)
    parser.add_argument("--max-cons-per-ip", type=int, default=0)
    parser.add_argument("--max-logins-per-ip", type=int, default=0)
    parser.add_argument("--read-limit", type=int, default=0)
    parser.add_argument("--login-delay-ms", type=int, default=0)
    args = parser.parse_args()
    _faults_path = args.faults
    _log_path = args.log

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    FaultyDTPHandler.read_limit = args.read_limit
    handler = FaultyHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.permit_foreign_addresses = False
    handler.timeout = 120
    handler.max_logins_per_ip = args.max_logins_per_ip
    handler.login_delay = args.login_delay_ms / 1000.0
    server = FTPServer(("127.0.0.1", 0), handler)
    if args.max_cons > 0:
        server.max_cons = args.max_cons
    if args.max_cons_per_ip > 0:
        server.max_cons_per_ip = args.max_cons_per_ip
    port = server.socket.getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    main()
