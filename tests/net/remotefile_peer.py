#!/usr/bin/env python3
"""A remote file peer written apart from norb, from the wire format alone.

  remotefile_peer.py client PORT DIR   speak every request of the code table, and the
                                       features and replace extensions, to a norb file
                                       server that serves DIR (prepared by the test) and
                                       check each answer byte for byte
  remotefile_peer.py refusals PORT DIR against a read-only norb file server of the root
                                       DIR whose access hook refuses every path with
                                       "private" in it: every changing request and every
                                       refused one gets the bytes of a failure, and DIR
                                       stays as it was
  remotefile_peer.py server            answer one norb file client with fixed data;
                                       prints the port first
  remotefile_peer.py endless           a hostile server: every folder holds ".", ".."
                                       and "a" again, and one small file; prints the port
  remotefile_peer.py silent            accepts and reads, never answers; prints the port
  remotefile_peer.py stall             answers all but reads: a file "f" of 1000 bytes
                                       whose bytes never come; prints the port
  remotefile_peer.py folder DIR FLAG.. serves the files of DIR (paths relative to it, or
                                       absolute ones inside it) to
                                       any number of clients; prints the port and its
                                       pid. Flags:
                                       replace       offers and answers the replace
                                                     extension (codes 25 to 28)
                                       short-writes  answers every byte of a write but
                                                     stores all but its last
                                       close-fails   answers 0 to every close
                                       cut-after=C:N shuts the connection right after
                                                     answering the N-th request of code C
                                       mute=C        answers nothing from the first
                                                     request of code C on (a server
                                                     that has hung)
                                       drip          answers reads with one byte each,
                                                     20 a second
"""
import hashlib
import os
import socket
import struct
import sys

TAG = 0xABCDBBBB
HELLO_MAGIC = 0xABCDDCBA
VERSION = 0x10000003
TARGET_SERVER = -3
TARGET_HELLO = -4
PATH_UNITS = 260
MODE_UNITS = 16
FEATURE_REPLACE = 1


def package(target, body):
    return struct.pack("<IIqI", TAG, 0, target, len(body)) + body


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        piece = sock.recv(n - len(data))
        if not piece:
            raise EOFError("closed after %d of %d bytes" % (len(data), n))
        data += piece
    return data


def read_package(sock):
    tag, _code, _target, length = struct.unpack("<IIqI", read_exactly(sock, 20))
    if tag != TAG:
        fail("bad package tag 0x%08x" % tag)
    return read_exactly(sock, length)


def wire_text(text, units):
    raw = text.encode("utf-16-le")[: (units - 1) * 2]
    return raw + b"\0" * (units * 2 - len(raw))


def header(request_id, code, context, version=VERSION):
    return struct.pack("<IIIQ", version, request_id, code, context)


def fail(message):
    sys.stderr.write("remotefile peer: %s\n" % message)
    sys.exit(1)


def expect(what, got, want):
    if got != want:
        fail("%s: got %r, want %r" % (what, got[:96], want[:96]))


class Peer:
    """One connection to the norb server; each call sends a request and checks its answer."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.sock.sendall(package(TARGET_HELLO, struct.pack("<IIQ", HELLO_MAGIC, 1, 77)))
        self.next_id = 100
        self.context = 0x0102030405060708

    def send(self, body):
        self.sock.sendall(package(TARGET_SERVER, body))

    def ask(self, code, fields):
        self.next_id += 1
        self.context += 0x1111
        rid, ctx = self.next_id, self.context
        self.send(header(rid, code, ctx) + fields)
        answer = read_package(self.sock)
        expect("response header of code %d" % code, answer[:20], header(rid, code + 1, ctx))
        return answer[20:]

    def exact(self, what, code, fields, want):
        expect(what, self.ask(code, fields), want)


def result(value=1):
    return struct.pack("<I", value)


def as_client(port, folder):
    data = open(os.path.join(folder, "data.bin"), "rb").read()
    path = lambda *parts: os.path.join(folder, *parts)
    p = Peer(port)

    # 1/2 folder path: the test's interface maps id 7 to the served folder
    p.exact("folder path 7", 1, struct.pack("<i", 7), wire_text(folder, PATH_UNITS))
    p.exact("folder path 8", 1, struct.pack("<i", 8), wire_text("", PATH_UNITS))

    # 3/4 open
    p.exact("open missing", 3, wire_text(path("missing.bin"), PATH_UNITS) + wire_text("rb", MODE_UNITS),
            struct.pack("<Q", 0))
    body = p.ask(3, wire_text(path("data.bin"), PATH_UNITS) + wire_text("rb", MODE_UNITS))
    expect("open length", len(body), 8)
    (handle,) = struct.unpack("<Q", body)
    if handle == 0:
        fail("open of data.bin gave handle 0")

    # 11/12 size, with the handle and without
    p.exact("size", 11, struct.pack("<Q", handle), struct.pack("<Q", len(data)))
    p.exact("size of handle 0", 11, struct.pack("<Q", 0), struct.pack("<Q", 0))

    # 13/14 read: inside, past the end, zero bytes, above the server's maximum (512)
    p.exact("read 20 at 10", 13, struct.pack("<QQI", handle, 10, 20), struct.pack("<I", 20) + data[10:30])
    p.exact("read past end", 13, struct.pack("<QQI", handle, len(data) + 5, 20), struct.pack("<I", 0))
    p.exact("read 0", 13, struct.pack("<QQI", handle, 0, 0), struct.pack("<I", 0))
    p.exact("read cut", 13, struct.pack("<QQI", handle, 0, 1000), struct.pack("<I", 512) + data[:512])
    p.exact("read tail", 13, struct.pack("<QQI", handle, len(data) - 4, 100), struct.pack("<I", 4) + data[-4:])

    # 17/18 MD5
    p.exact("md5", 17, wire_text(path("data.bin"), PATH_UNITS), hashlib.md5(data).digest())
    p.exact("md5 missing", 17, wire_text(path("missing.bin"), PATH_UNITS), b"\0" * 16)

    # 19/20 folder list: sub holds folders a, bc and the file x.txt
    body = p.ask(19, wire_text(path("sub"), PATH_UNITS))
    a, b = struct.unpack("<ii", body[:8])
    expect("list sizes", (a, b, len(body)), (8, 10, 8 + 18))
    names = sorted(body[8:8 + a].decode("utf-16-le").split(";"))
    expect("list folders", names, ["a", "bc"])
    expect("list files", body[8 + a:], "x.txt".encode("utf-16-le"))
    p.exact("list missing", 19, wire_text(path("missing"), PATH_UNITS), struct.pack("<ii", 0, 0))

    # 21/22 make folder, 3/15/16/5/6 write through a new file
    p.exact("mkdir", 21, wire_text(path("new"), PATH_UNITS), result())
    if not os.path.isdir(path("new")):
        fail("mkdir made nothing")
    body = p.ask(3, wire_text(path("new", "w.bin"), PATH_UNITS) + wire_text("wb", MODE_UNITS))
    (wh,) = struct.unpack("<Q", body)
    p.exact("write", 15, struct.pack("<QQI", wh, 0, 5) + b"hello", struct.pack("<I", 5))
    p.exact("write at 3", 15, struct.pack("<QQI", wh, 3, 3) + b"LOW", struct.pack("<I", 3))
    p.exact("write handle 0", 15, struct.pack("<QQI", 0, 0, 2) + b"xx", struct.pack("<I", 0))
    p.exact("close", 5, struct.pack("<Q", wh), result())
    expect("written file", open(path("new", "w.bin"), "rb").read(), b"helLOW")
    p.exact("close again", 5, struct.pack("<Q", wh), result())

    # 9/10 rename, never over an existing file; 7/8 delete
    p.exact("rename", 9, wire_text(path("new", "w.bin"), PATH_UNITS) + wire_text(path("new", "w2.bin"), PATH_UNITS),
            result())
    if not os.path.exists(path("new", "w2.bin")) or os.path.exists(path("new", "w.bin")):
        fail("rename did not move the file")
    p.exact("rename onto data.bin", 9,
            wire_text(path("new", "w2.bin"), PATH_UNITS) + wire_text(path("data.bin"), PATH_UNITS), result())
    expect("data.bin kept", open(path("data.bin"), "rb").read(), data)
    p.exact("delete missing", 7, wire_text(path("missing.bin"), PATH_UNITS), result())
    p.exact("delete", 7, wire_text(path("new", "w2.bin"), PATH_UNITS), result())
    if os.path.exists(path("new", "w2.bin")):
        fail("delete left the file")

    # 25/26 features, then the probe's size of handle 0 right behind it: the server offers
    # replace (bit 0) and only what the client named
    p.exact("features all", 25, struct.pack("<I", 0xFFFFFFFF), struct.pack("<I", FEATURE_REPLACE))
    p.exact("features none", 25, struct.pack("<I", 0), struct.pack("<I", 0))
    p.exact("features unknown", 25, struct.pack("<I", 0xFFFFFFFE), struct.pack("<I", 0))
    p.next_id += 1
    p.send(header(p.next_id, 25, 9) + struct.pack("<I", FEATURE_REPLACE))
    p.next_id += 1
    p.send(header(p.next_id, 11, 10) + struct.pack("<Q", 0))
    expect("probe features first", read_package(p.sock),
           header(p.next_id - 1, 26, 9) + struct.pack("<I", FEATURE_REPLACE))
    expect("probe size second", read_package(p.sock), header(p.next_id, 12, 10) + struct.pack("<Q", 0))

    # 27/28 replace: over an existing file, never over a folder; the result is the outcome
    open(path("new", "r1"), "wb").write(b"one")
    open(path("new", "r2"), "wb").write(b"two")
    p.exact("replace onto a file", 27, wire_text(path("new", "r1"), PATH_UNITS) + wire_text(path("new", "r2"), PATH_UNITS),
            result(1))
    expect("replaced", (os.path.exists(path("new", "r1")), open(path("new", "r2"), "rb").read()), (False, b"one"))
    p.exact("replace to a new name", 27,
            wire_text(path("new", "r2"), PATH_UNITS) + wire_text(path("new", "r3"), PATH_UNITS), result(1))
    os.makedirs(path("new", "dir"))
    p.exact("replace onto a folder", 27,
            wire_text(path("new", "r3"), PATH_UNITS) + wire_text(path("new", "dir"), PATH_UNITS), result(0))
    p.exact("replace missing", 27,
            wire_text(path("new", "r1"), PATH_UNITS) + wire_text(path("new", "r3"), PATH_UNITS), result(0))
    expect("folder kept", (os.path.isdir(path("new", "dir")), open(path("new", "r3"), "rb").read()), (True, b"one"))

    # 23/24 remove folder: everything inside goes, the folder stays
    os.makedirs(path("new", "d1", "d2"))
    open(path("new", "d1", "d2", "f"), "wb").write(b"f")
    open(path("new", "g"), "wb").write(b"g")
    p.exact("rmdir", 23, wire_text(path("new"), PATH_UNITS), result())
    expect("folder emptied", (os.path.isdir(path("new")), os.listdir(path("new"))), (True, []))

    # Records the server drops without a word: short ones, responses, unknown codes, a
    # write whose bytes are missing. The next answer must be the one for the next request.
    p.send(header(1, 3, 0) + b"\0" * 100)
    p.send(header(2, 4, 0) + struct.pack("<Q", 1))
    p.send(header(3, 29, 0) + b"\0" * 600)
    p.send(header(6, 27, 0) + b"\0" * 1000)
    p.send(header(4, 11, 0))
    p.send(header(5, 15, 0) + struct.pack("<QQI", handle, 0, 10) + b"abc")
    p.exact("after dropped records", 11, struct.pack("<Q", handle), struct.pack("<Q", len(data)))

    # A second client cannot use the first one's handle.
    q = Peer(port)
    q.exact("foreign size", 11, struct.pack("<Q", handle), struct.pack("<Q", 0))
    q.exact("foreign read", 13, struct.pack("<QQI", handle, 0, 4), struct.pack("<I", 0))
    q.exact("foreign close", 5, struct.pack("<Q", handle), result())
    p.exact("still open", 11, struct.pack("<Q", handle), struct.pack("<Q", len(data)))

    # A wrong version closes the connection without an answer.
    q.send(header(9, 11, 0, VERSION ^ 0x100) + struct.pack("<Q", 0))
    try:
        if q.sock.recv(1) != b"":
            fail("answer to a wrong version")
    except ConnectionResetError:
        pass
    p.exact("first client unaffected", 11, struct.pack("<Q", handle), struct.pack("<Q", len(data)))
    print("remotefile peer client ok")


def tree_of(folder):
    """Every folder and file below folder, with the bytes of each file."""
    tree = {}
    for top, folders, files in os.walk(folder):
        for name in folders:
            tree[os.path.relpath(os.path.join(top, name), folder)] = None
        for name in files:
            full = os.path.join(top, name)
            tree[os.path.relpath(full, folder)] = open(full, "rb").read()
    return tree


def as_refused_client(port, folder):
    before = tree_of(folder)
    data = before["data.bin"]
    p = Peer(port)
    open_request = lambda name, mode: wire_text(name, PATH_UNITS) + wire_text(mode, MODE_UNITS)
    two_paths = lambda a, b: wire_text(a, PATH_UNITS) + wire_text(b, PATH_UNITS)
    no_handle = struct.pack("<Q", 0)

    # Reading is allowed.
    body = p.ask(3, open_request("data.bin", "rb"))
    (handle,) = struct.unpack("<Q", body)
    if handle == 0:
        fail("open of data.bin for reading gave handle 0")
    p.exact("read", 13, struct.pack("<QQI", handle, 0, 100), struct.pack("<I", len(data)) + data)
    p.exact("list sub", 19, wire_text("sub", PATH_UNITS), struct.pack("<ii", 0, 10) + "x.txt".encode("utf-16-le"))

    # Read-only: every request that would change the tree gets a failure.
    for mode in ("wb", "ab", "r+b", "w+", "a+"):
        p.exact("open %s" % mode, 3, open_request("data.bin", mode), no_handle)
    p.exact("open wb of a new file", 3, open_request("new.bin", "wb"), no_handle)
    p.exact("write", 15, struct.pack("<QQI", handle, 0, 3) + b"XYZ", struct.pack("<I", 0))
    p.exact("delete", 7, wire_text("data.bin", PATH_UNITS), result(0))
    p.exact("rename", 9, two_paths("data.bin", "moved.bin"), result(0))
    p.exact("replace", 27, two_paths("data.bin", "sub/x.txt"), result(0))
    p.exact("mkdir", 21, wire_text("made", PATH_UNITS), result(0))
    p.exact("rmdir", 23, wire_text("sub", PATH_UNITS), result(0))

    # The hook: a refused list has both counts -1 and no text, unlike an empty folder.
    p.exact("list private", 19, wire_text("private", PATH_UNITS), struct.pack("<ii", -1, -1))
    p.exact("list empty", 19, wire_text("empty", PATH_UNITS), struct.pack("<ii", 0, 0))
    p.exact("md5 private", 17, wire_text("private/secret", PATH_UNITS), bytes(16))
    p.exact("open private", 3, open_request("private/secret", "rb"), no_handle)
    p.exact("close", 5, struct.pack("<Q", handle), result())

    expect("tree after the refusals", tree_of(folder), before)
    print("remotefile peer refusals ok")


def stub_answer(conn, req):
    """The answer of the stub server to one request, or None."""
    _version, rid, code, ctx = struct.unpack("<IIIQ", req[:20])
    head = header(rid, code + 1, ctx)
    text = lambda at: req[at:at + PATH_UNITS * 2].decode("utf-16-le").split("\0")[0]
    size = 3000
    if code == 1:
        return head + wire_text("C:\\share", PATH_UNITS)
    if code == 3:
        return head + struct.pack("<Q", 0x1122334455667788 if "missing" not in text(20) else 0)
    if code == 11:
        return head + struct.pack("<Q", size)
    if code == 13:
        _handle, offset, count = struct.unpack("<QQI", req[20:40])
        n = max(0, min(count, size - offset))
        return head + struct.pack("<I", n) + bytes((offset + i) % 251 for i in range(n))
    if code == 15:
        (n,) = struct.unpack("<I", req[36:40])
        return head + struct.pack("<I", n)
    if code == 17:
        if text(20) == "badversion":
            return header(rid, 18, ctx, VERSION + 1) + bytes(16)
        return head + bytes(range(16))
    if code == 19:
        if text(20).endswith("d1"):
            folders, files = "", "f2.txt"
        else:
            folders, files = "d1;..;x/y", "f1.txt;..\\evil.txt"
        f, g = folders.encode("utf-16-le"), files.encode("utf-16-le")
        return head + struct.pack("<ii", len(f), len(g)) + f + g
    return head + result()


def as_server():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(30)
    conn, _ = listener.accept()
    conn.settimeout(60)
    hello = read_package(conn)
    magic, version, _sock = struct.unpack("<IIQ", hello)
    expect("hello", (magic, version), (HELLO_MAGIC, 1))
    held = None  # an MD5 request is answered only after the request that follows it
    try:
        while True:
            req = read_package(conn)
            _v, _rid, code, _ctx = struct.unpack("<IIIQ", req[:20])
            if code == 17 and held is None and "badversion" not in req.decode("utf-16-le", "ignore"):
                held = req
                continue
            conn.sendall(package(0, stub_answer(conn, req)))
            if held is not None:
                conn.sendall(package(0, stub_answer(conn, held)))
                held = None
    except (EOFError, ConnectionResetError, socket.timeout):
        pass
    print("remotefile peer server done", flush=True)


def endless_answer(req):
    """Every folder lists itself, its parent and "a" as folders: a walk that believes it
    never ends."""
    _version, rid, code, ctx = struct.unpack("<IIIQ", req[:20])
    head = header(rid, code + 1, ctx)
    if code == 19:
        f, g = ".;..;a".encode("utf-16-le"), "f".encode("utf-16-le")
        return head + struct.pack("<ii", len(f), len(g)) + f + g
    if code == 3:
        return head + struct.pack("<Q", 7)
    if code == 11:
        return head + struct.pack("<Q", 1)
    if code == 13:
        return head + struct.pack("<I", 1) + b"f"
    if code == 17:
        return head + bytes(16)
    return head + result()


def stall_answer(req):
    _version, rid, code, ctx = struct.unpack("<IIIQ", req[:20])
    head = header(rid, code + 1, ctx)
    if code == 13:
        return None
    if code == 19:
        f = "f".encode("utf-16-le")
        return head + struct.pack("<ii", 0, len(f)) + f
    if code == 3:
        return head + struct.pack("<Q", 7)
    if code == 11:
        return head + struct.pack("<Q", 1000)
    return head + result()


class FolderServer:
    """The files of one folder, as a server of the original protocol serves them, with the
    faults and the extension its flags ask for."""

    def __init__(self, root, flags):
        self.root = os.path.abspath(root)
        self.flags = set(f for f in flags if "=" not in f)
        options = dict(f.split("=", 1) for f in flags if "=" in f)
        self.mute = int(options.get("mute", 0))
        code, _, nth = options.get("cut-after", "0:0").partition(":")
        self.cut_code, self.cut_nth = int(code), int(nth)
        self.seen = {}
        self.hung = False
        self.files = {}
        self.next_handle = 1
        import threading
        self.lock = threading.Lock()

    def local(self, req, at):
        text = req[at:at + PATH_UNITS * 2].decode("utf-16-le", "replace").split("\0")[0]
        if os.path.isabs(text):
            full = os.path.normpath(text)
            return full if full.startswith(self.root + os.sep) else None
        parts = [p for p in text.replace("\\", "/").split("/") if p not in ("", ".")]
        if ".." in parts:
            return None
        return os.path.join(self.root, *parts)

    def answer(self, req):
        """The answer to one request (None: none) and whether the connection is then cut."""
        _version, rid, code, ctx = struct.unpack("<IIIQ", req[:20])
        with self.lock:
            self.seen[code] = self.seen.get(code, 0) + 1
            cut = code == self.cut_code and self.seen[code] == self.cut_nth
            self.hung = self.hung or code == self.mute
        extension = "replace" in self.flags
        if self.hung or (code in (25, 27) and not extension):
            return None, cut
        head = header(rid, code + 1, ctx)
        if code == 25:
            (bits,) = struct.unpack("<I", req[20:24])
            return head + struct.pack("<I", bits & FEATURE_REPLACE), cut
        if code == 3:
            path, mode = self.local(req, 20), req[540:572].decode("utf-16-le").split("\0")[0]
            try:
                handle_file = open(path, mode) if path else None
            except OSError:
                handle_file = None
            handle = 0
            if handle_file:
                with self.lock:
                    handle, self.next_handle = self.next_handle, self.next_handle + 1
                    self.files[handle] = handle_file
            return head + struct.pack("<Q", handle), cut
        if code == 5:
            (handle,) = struct.unpack("<Q", req[20:28])
            with self.lock:
                f = self.files.pop(handle, None)
            if f:
                f.close()
            return head + result(0 if "close-fails" in self.flags else 1), cut
        if code in (7, 21, 23):
            path = self.local(req, 20)
            try:
                if code == 7:
                    os.remove(path)
                elif code == 21:
                    os.mkdir(path)
                else:
                    import shutil
                    for name in os.listdir(path):
                        full = os.path.join(path, name)
                        shutil.rmtree(full) if os.path.isdir(full) else os.remove(full)
            except (OSError, TypeError):
                pass
            return head + result(), cut
        if code in (9, 27):
            old, new = self.local(req, 20), self.local(req, 540)
            moved = False
            if old and new and os.path.isfile(old):
                if code == 9 and not os.path.lexists(new):
                    os.rename(old, new)
                    moved = True
                elif code == 27 and not os.path.isdir(new):
                    os.replace(old, new)
                    moved = True
            return head + result(1 if code == 9 or moved else 0), cut
        if code == 11:
            (handle,) = struct.unpack("<Q", req[20:28])
            f = self.files.get(handle)
            if f:
                f.flush()
            return head + struct.pack("<Q", os.fstat(f.fileno()).st_size if f else 0), cut
        if code == 13:
            handle, offset, count = struct.unpack("<QQI", req[20:40])
            f = self.files.get(handle)
            data = b""
            if f:
                if "drip" in self.flags:
                    import time
                    time.sleep(0.05)
                    count = min(count, 1)
                f.seek(offset)
                data = f.read(count)
            return head + struct.pack("<I", len(data)) + data, cut
        if code == 15:
            handle, offset, count = struct.unpack("<QQI", req[20:40])
            f = self.files.get(handle)
            if not f:
                return head + result(0), cut
            data = req[40:40 + count]
            f.seek(offset)
            f.write(data[:-1] if "short-writes" in self.flags else data)
            return head + result(count), cut
        if code == 17:
            path = self.local(req, 20)
            try:
                return head + hashlib.md5(open(path, "rb").read()).digest(), cut
            except (OSError, TypeError):
                return head + bytes(16), cut
        if code == 19:
            path = self.local(req, 20)
            folders, files = [], []
            try:
                for name in sorted(os.listdir(path)):
                    if not name.startswith("."):
                        (folders if os.path.isdir(os.path.join(path, name)) else files).append(name)
            except (OSError, TypeError):
                pass
            f, g = ";".join(folders).encode("utf-16-le"), ";".join(files).encode("utf-16-le")
            return head + struct.pack("<ii", len(f), len(g)) + f + g, cut
        return head + result(), cut


def as_folder_server(root, flags):
    served = FolderServer(root, flags)

    def answer(conn, req):
        reply, cut = served.answer(req)
        if reply is not None:
            conn.sendall(package(0, reply))
        if cut:
            conn.shutdown(socket.SHUT_RDWR)
            raise EOFError("cut")

    as_hostile_server(answer, with_connection=True)


def as_hostile_server(answer, with_connection=False):
    """Serves every client that comes, one thread each, until killed; answer(req) gives the
    answer to a request or None for none."""
    import threading
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], os.getpid(), flush=True)

    def serve(conn):
        try:
            read_package(conn)  # the hello
            while True:
                if with_connection:
                    answer(conn, read_package(conn))
                    continue
                reply = answer(read_package(conn))
                if reply is not None:
                    conn.sendall(package(0, reply))
        except (EOFError, OSError):
            pass
        conn.close()

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "client":
        as_client(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "refusals":
        as_refused_client(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 2 and sys.argv[1] == "server":
        as_server()
    elif len(sys.argv) == 2 and sys.argv[1] == "endless":
        as_hostile_server(endless_answer)
    elif len(sys.argv) == 2 and sys.argv[1] == "silent":
        as_hostile_server(lambda req: None)
    elif len(sys.argv) == 2 and sys.argv[1] == "stall":
        as_hostile_server(stall_answer)
    elif len(sys.argv) >= 3 and sys.argv[1] == "folder":
        as_folder_server(sys.argv[2], sys.argv[3:])
    else:
        fail(__doc__)
