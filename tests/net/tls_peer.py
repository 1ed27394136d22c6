#!/usr/bin/env python3
"""A TLS peer written apart from norb: Python's ssl module, TLS 1.3, and the package
protocol framed by hand inside the tunnel.

  tls_peer.py client PORT FINGERPRINT
        connect to a norb TLS server, check that its certificate has the fingerprint
        ("SHA256:" and hex), say hello, send a package to the server's listener and
        expect it back (the test's server echoes)
  tls_peer.py server CERT KEY
        accept one norb TLS client, check its hello, send a package and expect the
        client's answer; prints the port first
"""
import hashlib
import socket
import ssl
import struct
import sys

TAG = 0xABCDBBBB
HELLO_MAGIC = 0xABCDDCBA


def package(target, body, code=0):
    return struct.pack("<IIqI", TAG, code, target, len(body)) + body


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        piece = sock.recv(n - len(data))
        if not piece:
            raise SystemExit("tls peer: connection closed after %d of %d bytes" % (len(data), n))
        data += piece
    return data


def read_package(sock):
    tag, code, target, length = struct.unpack("<IIqI", read_exactly(sock, 20))
    if tag != TAG:
        raise SystemExit("tls peer: bad tag 0x%08x" % tag)
    return code, target, read_exactly(sock, length)


def as_client(port, fingerprint):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    # Trust comes from the pinned fingerprint, checked below, as norb's client does it.
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    raw = socket.create_connection(("127.0.0.1", port), timeout=10)
    s = context.wrap_socket(raw)
    assert s.version() == "TLSv1.3", s.version()
    seen = "SHA256:" + hashlib.sha256(s.getpeercert(binary_form=True)).hexdigest()
    assert seen == fingerprint, (seen, fingerprint)
    s.sendall(package(-4, struct.pack("<IIQ", HELLO_MAGIC, 1, 4242)))
    body = b"ping from python over tls " * 1000
    s.sendall(package(-3, body))
    code, target, echoed = read_package(s)
    assert echoed == body, len(echoed)
    assert code == 0, code
    print("tls peer client ok", flush=True)


def as_server(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    context.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(20)
    raw, _ = listener.accept()
    raw.settimeout(10)
    s = context.wrap_socket(raw, server_side=True)
    code, target, body = read_package(s)
    assert target == -4 and len(body) == 16, (target, body)
    magic, version, client_socket = struct.unpack("<IIQ", body)
    assert magic == HELLO_MAGIC and version == 1, (magic, version)
    s.sendall(package(client_socket, b"hello norb"))
    code, target, body = read_package(s)
    assert body == b"reply:hello norb", body
    print("tls peer server ok", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "client":
        as_client(int(sys.argv[2]), sys.argv[3])
    else:
        as_server(sys.argv[2], sys.argv[3])
