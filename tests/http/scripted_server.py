#!/usr/bin/env python3
"""Answers the HTTP suites need that a static nginx cannot give on demand.

Prints its port on the first line of standard output, then serves until killed.
  /nolength/N        N pattern bytes, no Content-Length (the connection end closes the body)
  /status/CODE       that status with a short text body
  /stall/N           announces 1 MiB, sends N pattern bytes, then sends nothing more
  /slow/N            N pattern bytes in 1 KiB pieces, 20 ms apart
  /overrange         honours the start of a Range but sends twice the bytes asked
  /bearer            200 only with "Authorization: Bearer secret-token"
  /headers           the request headers as the body
  /md5               a 32-digit hexadecimal text
  /redirect/PATH     302 to /PATH
  POST /echo         the request body
"""
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pattern(offset, length):
    out = bytearray(length)
    for i in range(length):
        p = offset + i
        x = (p * 2654435761) & 0xFFFFFFFF
        out[i] = ((x >> 24) ^ (p >> 32)) & 0xFF
    return bytes(out)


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
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            if self.command == "HEAD":
                return
            self.wfile.write(pattern(0, int(arg)))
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
        else:
            self.send_body(404, b"not here")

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
