#!/usr/bin/env python3
"""Answers the HTTP suites need that a static nginx cannot give on demand.

Prints its port on the first line of standard output, then serves until killed.
  /nolength/N        N pattern bytes, no Content-Length (the connection end closes the body)
  /status/CODE       that status with a short text body
  /stall/N[?nolength]  announces 1 MiB (or no length), sends N pattern bytes, then sends
                     nothing more
  /slow/N            N pattern bytes in 1 KiB pieces, 20 ms apart
  /overrange         honours the start of a Range but sends twice the bytes asked
  /bearer            200 only with "Authorization: Bearer secret-token"
  /headers           the request headers as the body
  /md5               a 32-digit hexadecimal text
  /redirect/PATH     302 to /PATH
  /interim           an interim 103 answer with ETag "interim", then 100 pattern bytes with
                     ETag "final"
  /oddheaders        100 pattern bytes with an empty header and an ETag "tabbed" set off by
                     tabs and spaces
  /cut/N/SIZE/KEY    announces SIZE and honours Range, but fails for good once N bytes of
                     KEY were sent: the answer is cut there, and later requests go unanswered
  /cutwhole/N/SIZE/KEY  the same, but always the whole file (200) whatever the Range
  /drip/SIZE[?whole] announces SIZE and honours Range (not with ?whole), then sends one
                     byte every 0.2 s
  /versioned/KIND/SIZE/KEY[?after=K]
                     a file with a version: ETag "vN" (KIND etag) or a Last-Modified date
                     (KIND date); honours Range and If-Range. The version goes up by one for
                     every GET /bump/KEY, and by one after the first K GETs of KEY
  /flaky/N/SIZE/KEY[?skip=K]
                     SIZE pattern bytes, honouring Range, but after the first K requests
                     for KEY (HEAD or GET) the next N are answered 503
  POST /echo         the request body
"""
import email.utils
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pattern(offset, length):
    out = bytearray(length)
    for i in range(length):
        p = offset + i
        x = (p * 2654435761) & 0xFFFFFFFF
        out[i] = ((x >> 24) ^ (p >> 32)) & 0xFF
    return bytes(out)


def versioned_pattern(version, offset, length):
    """The bytes of a version of a file: each version differs in every byte."""
    return bytes(b ^ (version * 0x5B & 0xFF) for b in pattern(offset, length))


def requested_range(headers, total):
    """(first, last) of a "bytes=A-" or "bytes=A-B" Range, or None for the whole file."""
    rng = headers.get("Range", "")
    if not rng.startswith("bytes="):
        return None
    a, _, b = rng[6:].partition("-")
    first = int(a)
    last = min(int(b), total - 1) if b else total - 1
    return first, last


versions_lock = threading.Lock()
bumps = {}
gets = {}
sent = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, code, body, extra=()):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def route(self):
        parts = self.path.split("/")
        name = parts[1] if len(parts) > 1 else ""
        arg = parts[2] if len(parts) > 2 else ""
        if name == "nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(pattern(0, int(arg)))
            self.close_connection = True
        elif name == "status":
            self.send_body(int(arg), b"error body " + arg.encode())
        elif name == "stall":
            self.send_response(200)
            if "?nolength" in arg:
                self.send_header("Connection", "close")
            else:
                self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            if self.command == "HEAD":
                return
            self.wfile.write(pattern(0, int(arg.partition("?")[0])))
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
        elif name == "slow":
            total = int(arg)
            self.send_response(200)
            self.send_header("Content-Length", str(total))
            self.end_headers()
            if self.command == "HEAD":
                return
            for start in range(0, total, 1024):
                self.wfile.write(pattern(start, min(1024, total - start)))
                self.wfile.flush()
                time.sleep(0.02)
        elif name == "overrange":
            total = 1 << 20
            first, last = 0, total - 1
            rng = self.headers.get("Range", "")
            if rng.startswith("bytes="):
                a, _, b = rng[6:].partition("-")
                first = int(a)
                last = int(b) if b else total - 1
            count = 2 * (last - first + 1)
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, first + count - 1, total))
            self.send_header("Content-Length", str(count))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(pattern(first, count))
        elif name in ("cut", "cutwhole"):
            budget, total, key = int(arg), int(parts[3]), parts[4]
            span = None if name == "cutwhole" else requested_range(self.headers, total)
            first, last = span or (0, total - 1)
            with versions_lock:
                left = budget - sent.get(key, 0)
                if self.command == "GET":
                    sent[key] = sent.get(key, 0) + max(0, min(left, last - first + 1))
            if left <= 0:
                self.close_connection = True
                return
            self.send_span(span, total, pattern, [], left)
        elif name == "flaky":
            failures, total, key = int(arg), int(parts[3]), parts[4].partition("?")[0]
            query = parse_qs(urlsplit(self.path).query)
            skip = int(query["skip"][0]) if "skip" in query else 0
            with versions_lock:
                seen = gets.get("flaky/" + key, 0)
                gets["flaky/" + key] = seen + 1
            if skip <= seen < skip + failures:
                self.send_body(503, b"busy")
            else:
                self.send_span(requested_range(self.headers, total), total, pattern, [])
        elif name == "drip":
            total = int(arg.partition("?")[0])
            ranged = "?whole" not in self.path and requested_range(self.headers, total)
            span = ranged or (0, total - 1)
            self.send_response(206 if ranged else 200)
            self.send_header("Content-Length", str(span[1] - span[0] + 1))
            self.end_headers()
            if self.command == "HEAD":
                return
            for offset in range(span[0], span[1] + 1):
                self.wfile.write(pattern(offset, 1))
                self.wfile.flush()
                time.sleep(0.2)
        elif name == "bump":
            with versions_lock:
                bumps[arg] = bumps.get(arg, 0) + 1
            self.send_body(200, b"bumped")
        elif name == "versioned":
            self.versioned(arg, int(parts[3]), parts[4].partition("?")[0])
        elif name == "norange":
            self.send_body(200, pattern(0, 1 << 20))
        elif name == "bearer":
            if self.headers.get("Authorization", "") == "Bearer secret-token":
                self.send_body(200, b"welcome")
            else:
                self.send_body(401, b"denied")
        elif name == "headers":
            self.send_body(200, str(self.headers).encode())
        elif name == "md5":
            self.send_body(200, b"00112233445566778899aabbccddeeff")
        elif name == "redirect":
            self.send_body(302, b"", [("Location", "/" + "/".join(parts[2:]))])
        elif name == "interim":
            self.wfile.write(b'HTTP/1.1 103 Early Hints\r\nETag: "interim"\r\n\r\n')
            self.send_body(200, pattern(0, 100), [("ETag", '"final"')])
        elif name == "oddheaders":
            body = b"" if self.command == "HEAD" else pattern(0, 100)
            self.wfile.write(b'HTTP/1.1 200 OK\r\nContent-Length: 100\r\nX-Empty:\r\nETag:\t \t"tabbed"\t\r\n\r\n'
                             + body)
        else:
            self.send_body(404, b"not here")

    def send_span(self, span, total, body_of, validators, limit=None):
        """Bytes span (or the whole file) of a file of total bytes, cut after limit bytes."""
        first, last = span or (0, total - 1)
        self.send_response(206 if span else 200)
        if span:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, total))
        for header in validators:
            self.send_header(*header)
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        if self.command == "HEAD":
            return
        count = last - first + 1 if limit is None else min(limit, last - first + 1)
        self.wfile.write(body_of(first, count))
        if count < last - first + 1:
            self.wfile.flush()
            self.close_connection = True

    def versioned(self, kind, total, key):
        query = parse_qs(urlsplit(self.path).query)
        after = int(query["after"][0]) if "after" in query else None
        with versions_lock:
            if self.command == "GET":
                gets[key] = gets.get(key, 0) + 1
            count = gets.get(key, 0)
            # The Kth GET itself is still of the old version.
            passed = after is not None and (count > after if self.command == "GET" else count >= after)
            version = 1 + bumps.get(key, 0) + (1 if passed else 0)
        if kind == "etag":
            validator = '"v%d"' % version
            validators = [("ETag", validator)]
        else:
            validator = email.utils.formatdate(1700000000 + 3600 * version, usegmt=True)
            validators = [("Last-Modified", validator)]
        span = requested_range(self.headers, total)
        if_range = self.headers.get("If-Range")
        if if_range is not None and if_range != validator:
            span = None  # another version: the whole file, as RFC 9110 asks
        self.send_span(span, total, lambda first, count: versioned_pattern(version, first, count), validators)

    def do_GET(self):
        self.route()

    def do_HEAD(self):
        self.route()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if self.path == "/echo":
            self.send_body(200, body)
        else:
            self.route()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that hang up early are part of the tests.
        pass


def main():
    server = Server(("127.0.0.1", 0), Handler)
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
