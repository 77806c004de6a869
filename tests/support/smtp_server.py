#!/usr/bin/python3
"""A small SMTP server for tests (aiosmtpd).

Usage: smtp_server.py --maildir DIR [--user U --password P] [--reject-rcpt ADDR]
                      [--cert FILE --key FILE [--smtps]] [--fail-message N] [--drop-message N]
                      [--stall] [--discard]

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it listens.
Each message received is written to DIR as <n>.eml (the data as received),
with <n>.env holding "MAIL FROM" on the first line and one recipient a line
after it. With --user, AUTH PLAIN/LOGIN is offered and required (without TLS
too, so a client that logs in in the clear is caught). With --cert/--key,
STARTTLS is offered; with --smtps as well, TLS starts on connecting. Every
connection adds its peer to DIR/connections, every AUTH attempt its login to
DIR/auth. --fail-message N answers the N-th DATA with 451; --drop-message N
closes the connection once the N-th message's data arrived, before it is
accepted or kept; --stall accepts
connections and never answers. --discard keeps no message, only a line per
message in DIR/received (benchmarks).
"""

import argparse
import asyncio
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def append_line(path, text):
    with open(path, "a", encoding="utf-8") as f:
        f.write(text + "\n")


class CountingSMTP(SMTP):
    def connection_made(self, transport):
        # STARTTLS calls this again for the same socket: one line per peer.
        peer = transport.get_extra_info("peername")
        append_line(os.path.join(self.event_handler.maildir, "connections"), "%s:%s" % peer[:2])
        super().connection_made(transport)


class Stall(asyncio.Protocol):
    def connection_made(self, transport):
        self.transport = transport


class Handler:
    def __init__(self, maildir, reject, fail_message=0, discard=False, drop_message=0):
        self.discard = discard
        self.maildir = maildir
        self.reject = set(a.lower() for a in reject)
        self.count = 0
        self.data_seen = 0
        self.fail_message = fail_message
        self.drop_message = drop_message

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.reject:
            return "550 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.data_seen += 1
        if self.data_seen == self.fail_message:
            return "451 Requested action aborted: local error in processing"
        if self.data_seen == self.drop_message:
            server.transport.abort()
            return "421 Closing connection"
        self.count += 1
        if self.discard:
            append_line(os.path.join(self.maildir, "received"), "%d" % len(envelope.original_content or b""))
            return "250 Message accepted for delivery"
        base = os.path.join(self.maildir, "%d" % self.count)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w", encoding="utf-8") as f:
            f.write(envelope.mail_from + "\n")
            for r in envelope.rcpt_tos:
                f.write(r + "\n")
        os.replace(base + ".eml.tmp", base + ".eml")
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--reject-rcpt", action="append", default=[])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--smtps", action="store_true")
    parser.add_argument("--fail-message", type=int, default=0)
    parser.add_argument("--drop-message", type=int, default=0)
    parser.add_argument("--stall", action="store_true")
    parser.add_argument("--discard", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.maildir, exist_ok=True)
    handler = Handler(args.maildir, args.reject_rcpt, args.fail_message, args.discard, args.drop_message)
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode() if isinstance(auth_data, LoginPassword) else "?"
        append_line(os.path.join(args.maildir, "auth"), login)
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        # handled=False: the server itself answers 535 to a failed login.
        return AuthResult(success=ok, handled=False)

    def factory():
        if args.stall:
            return Stall()
        extra = {}
        if context is not None and not args.smtps:
            extra["tls_context"] = context
        if args.user:
            return CountingSMTP(handler, authenticator=authenticator, auth_required=True,
                                auth_require_tls=False, enable_SMTPUTF8=True, **extra)
        return CountingSMTP(handler, enable_SMTPUTF8=True, **extra)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=context if args.smtps else None))
    port = server.sockets[0].getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
