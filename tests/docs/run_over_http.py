#!/usr/bin/env python3
"""Runs a docs example against a private nginx on 127.0.0.1:

  run_over_http.py PROGRAM

nginx serves payload.bin (3 MiB of pseudo-random bytes) and payload.bin.md5 (its digest as
32 hex digits) from a fresh folder; PROGRAM gets the URL of payload.bin and a local path to
write to, and its exit status is this script's.
"""
import hashlib
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from nginx_peer import Nginx  # noqa: E402


def main():
    with tempfile.TemporaryDirectory(prefix="norb_doc_http_") as work:
        root = os.path.join(work, "root")
        os.makedirs(root)
        payload = random.Random(7).randbytes(3 << 20)
        with open(os.path.join(root, "payload.bin"), "wb") as f:
            f.write(payload)
        with open(os.path.join(root, "payload.bin.md5"), "w") as f:
            f.write(hashlib.md5(payload).hexdigest())
        server = Nginx(os.path.join(work, "nginx"), root)
        try:
            status = subprocess.run([sys.argv[1], server.url("payload.bin"), os.path.join(work, "payload.bin")],
                                    timeout=100).returncode
        finally:
            server.stop()
        if status == 0:
            with open(os.path.join(work, "payload.bin"), "rb") as f:
                if f.read() != payload:
                    print("run_over_http: the downloaded file differs from the served one")
                    status = 1
        sys.exit(status)


if __name__ == "__main__":
    main()
