#!/usr/bin/env python3
"""A peer written apart from norb that speaks TLS 1.3 and the access-token proof.

  token_peer.py client PORT FINGERPRINT TOKEN|- [request-first|silent|big-first]
        connect to a norb server over TLS, check its certificate's SHA-256
        fingerprint, prove TOKEN ("-": an empty one) and print the answer's
        result; when accepted, say hello, send a package to the server's listener
        and print its echo. "request-first" sends the request before any proof,
        "silent" sends nothing and waits to be closed, "big-first" starts a
        package of 1 MiB instead of the proof.
  token_peer.py server CERT KEY TOKEN
        accept one norb client over TLS, read its proof, answer it (accepted only
        for TOKEN) and, when accepted, check its hello and answer one package;
        prints the port first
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


def package(target, body):
    return struct.pack("<IIqI", TAG, 0, target, len(body)) + body


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        try:
            piece = sock.recv(n - len(data))
        except (ssl.SSLEOFError, ConnectionResetError):
            piece = b""  # a close without TLS's own goodbye is a close all the same
        if not piece:
            return None
        data += piece
    return data


def read_package(sock):
    head = read_exactly(sock, 20)
    if head is None:
        return None
    tag, _, target, length = struct.unpack("<IIqI", head)
    if tag != TAG:
        raise SystemExit("peer: bad tag 0x%08x" % tag)
    return target, read_exactly(sock, length)


def proof(token):
    return package(PROOF_TARGET, struct.pack("<III", PROOF_MAGIC, PROOF_VERSION, len(token)) + token)


def answer(result):
    return package(PROOF_TARGET, struct.pack("<III", PROOF_MAGIC, PROOF_VERSION, result))


def as_client(port, fingerprint, token, mode):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_3
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE  # pinned below, before the secret goes out
    raw = socket.create_connection(("127.0.0.1", port), timeout=20)
    s = ctx.wrap_socket(raw)
    seen = "SHA256:" + hashlib.sha256(s.getpeercert(binary_form=True)).hexdigest()
    if seen.lower() != fingerprint.lower():
        raise SystemExit("peer: server fingerprint %s, expected %s" % (seen, fingerprint))
    print("peer tls up", flush=True)
    if mode == "request-first":
        s.sendall(package(-3, b"before the proof"))
    elif mode == "big-first":
        s.sendall(struct.pack("<IIqI", TAG, 0, -3, 1 << 20) + b"x" * 100)
    elif mode != "silent":
        s.sendall(proof(token))
    got = read_package(s)
    if got is None:
        print("peer: closed without an answer", flush=True)
        return
    target, body = got
    magic, version, result = struct.unpack("<III", body)
    assert target == PROOF_TARGET and magic == PROOF_MAGIC and version == PROOF_VERSION, (target, body)
    print("peer answer " + RESULTS.get(result, str(result)), flush=True)
    if result != 0:
        assert read_package(s) is None, "the server sent more after refusing"
        print("peer closed after the answer", flush=True)
        return
    s.sendall(package(-4, struct.pack("<IIQ", HELLO_MAGIC, 1, 4242)))
    s.sendall(package(-3, b"ping over tls"))
    target, body = read_package(s)
    print("peer echo " + body.decode(), flush=True)


def as_server(cert, key, token):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_3
    ctx.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(20)
    raw, _ = listener.accept()
    raw.settimeout(10)
    s = ctx.wrap_socket(raw, server_side=True)
    target, body = read_package(s)
    assert target == PROOF_TARGET, target
    magic, version, length = struct.unpack("<III", body[:12])
    assert magic == PROOF_MAGIC and version == PROOF_VERSION and length == len(body) - 12, body[:12]
    presented = body[12:]
    if not hmac.compare_digest(hashlib.sha256(presented).digest(), hashlib.sha256(token).digest()):
        s.sendall(answer(2 if not presented else 1))
        print("peer refused the proof", flush=True)
        s.close()
        return
    s.sendall(answer(0))
    target, body = read_package(s)
    assert target == -4 and len(body) == 16, (target, body)
    s.sendall(package(7, b"hello over tls"))
    target, body = read_package(s)
    assert body == b"reply:hello over tls", body
    print("peer server ok", flush=True)
    s.close()


if __name__ == "__main__":
    if sys.argv[1] == "client":
        token = b"" if sys.argv[4] == "-" else sys.argv[4].encode()
        as_client(int(sys.argv[2]), sys.argv[3], token, sys.argv[5] if len(sys.argv) > 5 else "proof")
    else:
        as_server(sys.argv[2], sys.argv[3], sys.argv[4].encode())
