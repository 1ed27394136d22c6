#!/usr/bin/env python3
"""A peer written apart from norb, speaking the package protocol with raw bytes.

  peer.py client PORT   connect to a norb server, say hello, send a package to the
                        server's listener and check the echo's header byte by byte
  peer.py server        accept one norb client, check its hello, send a package
                        and expect the client's answer; prints the port first
"""
import socket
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
            raise SystemExit("peer: connection closed after %d of %d bytes" % (len(data), n))
        data += piece
    return data


def read_package(sock):
    tag, code, target, length = struct.unpack("<IIqI", read_exactly(sock, 20))
    if tag != TAG:
        raise SystemExit("peer: bad tag 0x%08x" % tag)
    return code, target, read_exactly(sock, length)


def as_client(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(package(-4, struct.pack("<IIQ", HELLO_MAGIC, 1, 4242)))
    s.sendall(package(-3, b"ping from python"))
    code, target, body = read_package(s)
    # The server echoes "<server-side socket>:<data>" and frames it for this client.
    socket_text, _, data = body.partition(b":")
    assert data == b"ping from python", body
    assert target == int(socket_text), (target, body)
    assert code == 0, code
    print("peer client ok")


def as_server():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(20)
    s, _ = listener.accept()
    s.settimeout(10)
    code, target, body = read_package(s)
    assert target == -4 and len(body) == 16, (target, body)
    magic, version, client_socket = struct.unpack("<IIQ", body)
    assert magic == HELLO_MAGIC and version == 1, (magic, version)
    s.sendall(package(client_socket, b"hello norb"))
    code, target, body = read_package(s)
    assert body == b"reply:hello norb", body
    print("peer server ok", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "client":
        as_client(int(sys.argv[2]))
    else:
        as_server()
