#!/usr/bin/env python3
"""A TLS peer written apart from norb: Python's ssl module, TLS 1.3, and the package
protocol framed by hand inside the tunnel, with the access-token proof.

  tls_peer.py client PORT FINGERPRINT
        connect to a norb TLS server, check that its certificate has the fingerprint
        ("SHA256:" and hex), say hello, send a package to the server's listener and
        expect it back (the test's server echoes)
  tls_peer.py client PORT FINGERPRINT TOKEN|- [request-first|silent|big-first]
        the same, but prove TOKEN ("-": an empty one) first and print the answer;
        when accepted, say hello, send a package and print its echo. "request-first"
        sends the request before any proof, "silent" sends nothing and waits to be
        closed, "big-first" starts a package of 1 MiB instead of the proof
  tls_peer.py server CERT KEY [TOKEN]
        accept one norb TLS client, answer its proof (accepted only for TOKEN when
        one is given), check its hello, send a package and expect the client's
        answer; prints the port first
"""
import hashlib
import hmac
import socket
import ssl
import struct
import sys

TAG = 0xABCDBBBB
HELLO_MAGIC = 0xABCDDCBA
PROOF_TARGET = -5
PROOF_MAGIC = 0xABCD70CE
PROOF_VERSION = 1
RESULTS = {0: "accepted", 1: "refused", 2: "required", 3: "not checked"}


def package(target, body, code=0):
    return struct.pack("<IIqI", TAG, code, target, len(body)) + body


def read_exactly(sock, n, closed_ok=False):
    data = b""
    while len(data) < n:
        try:
            piece = sock.recv(n - len(data))
        except (ssl.SSLEOFError, ConnectionResetError):
            piece = b""  # a close without TLS's own goodbye is a close all the same
        if not piece:
            if closed_ok and not data:
                return None
            raise SystemExit("tls peer: connection closed after %d of %d bytes" % (len(data), n))
        data += piece
    return data


def read_package(sock, closed_ok=False):
    head = read_exactly(sock, 20, closed_ok)
    if head is None:
        return None
    tag, code, target, length = struct.unpack("<IIqI", head)
    if tag != TAG:
        raise SystemExit("tls peer: bad tag 0x%08x" % tag)
    return code, target, read_exactly(sock, length)


def proof(token):
    return package(PROOF_TARGET, struct.pack("<III", PROOF_MAGIC, PROOF_VERSION, len(token)) + token)


def answer(result):
    return package(PROOF_TARGET, struct.pack("<III", PROOF_MAGIC, PROOF_VERSION, result))


def connect(port, fingerprint):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    # Trust comes from the pinned fingerprint, checked below, as norb's client does it.
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    raw = socket.create_connection(("127.0.0.1", port), timeout=20)
    s = context.wrap_socket(raw)
    assert s.version() == "TLSv1.3", s.version()
    seen = "SHA256:" + hashlib.sha256(s.getpeercert(binary_form=True)).hexdigest()
    assert seen.lower() == fingerprint.lower(), (seen, fingerprint)
    return s


def as_client(port, fingerprint):
    s = connect(port, fingerprint)
    s.sendall(package(-4, struct.pack("<IIQ", HELLO_MAGIC, 1, 4242)))
    body = b"ping from python over tls " * 1000
    s.sendall(package(-3, body))
    code, target, echoed = read_package(s)
    assert echoed == body, len(echoed)
    assert code == 0, code
    print("tls peer client ok", flush=True)


def as_proving_client(port, fingerprint, token, mode):
    s = connect(port, fingerprint)
    print("tls peer up", flush=True)
    if mode == "request-first":
        s.sendall(package(-3, b"before the proof"))
    elif mode == "big-first":
        s.sendall(struct.pack("<IIqI", TAG, 0, -3, 1 << 20) + b"x" * 100)
    elif mode != "silent":
        s.sendall(proof(token))
    got = read_package(s, closed_ok=True)
    if got is None:
        print("tls peer: closed without an answer", flush=True)
        return
    _, target, body = got
    magic, version, result = struct.unpack("<III", body)
    assert target == PROOF_TARGET and magic == PROOF_MAGIC and version == PROOF_VERSION, (target, body)
    print("tls peer answer " + RESULTS.get(result, str(result)), flush=True)
    if result != 0:
        assert read_package(s, closed_ok=True) is None, "the server sent more after refusing"
        print("tls peer closed after the answer", flush=True)
        return
    s.sendall(package(-4, struct.pack("<IIQ", HELLO_MAGIC, 1, 4242)))
    s.sendall(package(-3, b"ping over tls"))
    _, target, body = read_package(s)
    print("tls peer echo " + body.decode(), flush=True)


def as_server(cert, key, token):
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
    # norb's client proves a token, an empty one without, before anything else.
    code, target, body = read_package(s)
    assert target == PROOF_TARGET, target
    magic, version, length = struct.unpack("<III", body[:12])
    assert magic == PROOF_MAGIC and version == PROOF_VERSION and length == len(body) - 12, body[:12]
    presented = body[12:]
    if token is not None and not hmac.compare_digest(hashlib.sha256(presented).digest(),
                                                     hashlib.sha256(token).digest()):
        s.sendall(answer(2 if not presented else 1))
        print("tls peer refused the proof", flush=True)
        s.close()
        return
    s.sendall(answer(0))
    code, target, body = read_package(s)
    assert target == -4 and len(body) == 16, (target, body)
    magic, version, client_socket = struct.unpack("<IIQ", body)
    assert magic == HELLO_MAGIC and version == 1, (magic, version)
    s.sendall(package(client_socket, b"hello norb"))
    code, target, body = read_package(s)
    assert body == b"reply:hello norb", body
    print("tls peer server ok", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "client" and len(sys.argv) > 4:
        token = b"" if sys.argv[4] == "-" else sys.argv[4].encode()
        as_proving_client(int(sys.argv[2]), sys.argv[3], token, sys.argv[5] if len(sys.argv) > 5 else "proof")
    elif sys.argv[1] == "client":
        as_client(int(sys.argv[2]), sys.argv[3])
    else:
        as_server(sys.argv[2], sys.argv[3], sys.argv[4].encode() if len(sys.argv) > 4 else None)
