"""norb fetch against a real nginx on 127.0.0.1 (and a tiny server for bodies of unknown length)."""
import hashlib
import http.client
import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
import urllib.request

from nginx_peer import NGINX, Nginx
from toolcase import TOOL, WINDOWS, ToolCase, free_port, main, read, run, run_on_terminal, write

def part_files(folder):
    return [name for name in os.listdir(folder) if name.endswith(".norb-part")]


def validator_of(url):
    """The ETag the server gives for url, as a HEAD request finds it."""
    host, _, path = url[len("http://"):].partition("/")
    connection = http.client.HTTPConnection(host, timeout=30)
    connection.request("HEAD", "/" + path)
    etag = connection.getresponse().getheader("ETag")
    connection.close()
    return etag


def recorded_bytes(state):
    """The bytes a state file says are in the output."""
    with open(state) as f:
        return sum(int(line.split()[3]) for line in f if line.startswith("block "))


@unittest.skipUnless(NGINX, "nginx is not installed")
class FetchTest(ToolCase):
    def setUp(self):
        super().setUp()
        self.root = self.path("www")
        self.data = bytes((i * 31 + i // 4099) & 0xFF for i in range(8 * 1048576 + 3))
        write(os.path.join(self.root, "data.bin"), self.data)
        write(os.path.join(self.root, "small.txt"), "small\n")
        self.md5 = hashlib.md5(self.data).hexdigest()
        self.start_nginx()

    def start_nginx(self, port=0):
        self.nginx = Nginx(self.path("nginx"), self.root, port)
        self.addCleanup(self.nginx.stop)

    def test_blocks_and_md5(self):
        for blocks in (1, 4, 7):
            with self.subTest(blocks=blocks):
                out = self.path("out%d.bin" % blocks)
                result = run("fetch", self.nginx.url("data.bin"), "-o", out, "--blocks", blocks, "--md5", self.md5)
                self.assertOk(result)
                self.assertRegex(result.stdout, r"^fetched %s: 8\.0 MiB in .*, MD5 ok\n$" % re.escape(out))
                self.assertEqual(read(out), self.data)
                self.assertFalse(os.path.exists(out + ".norb-fetch"))
        # Each block asks for its own range.
        log = "\n".join(self.nginx.requests())
        for blocks in (4, 7):
            for i in range(1, blocks):
                self.assertIn('"bytes=%d-' % (len(self.data) * i // blocks), log)

    def test_default_output_name_and_one_progress_bar(self):
        result = run("fetch", self.nginx.url("small.txt?x=1"), cwd=self.tmp)
        self.assertOk(result)
        self.assertEqual(read(self.path("small.txt")), b"small\n")
        self.assertRegex(result.stderr.splitlines()[-1], r"^fetch small\.txt: 6 B / 6 B, .*, in [\d.]+ m?s$")

    def test_connection_options_reach_the_server(self):
        result = run("fetch", self.nginx.url("small.txt"), "-o", self.path("s.txt"), "--bearer", "t0k3n",
                     "--header", "X-Client: norb-test")
        self.assertOk(result)
        lines = self.nginx.requests()
        self.assertTrue(lines)
        for line in lines:
            self.assertIn('"Bearer t0k3n" "norb-test"', line)

    def test_bearer_from_the_environment(self):
        env = dict(os.environ, NORB_BEARER="from-env")
        result = subprocess.run([*TOOL, "fetch", self.nginx.url("small.txt"), "-o", self.path("s.txt")],
                                capture_output=True, text=True, env=env, timeout=120)
        self.assertOk(result)
        lines = self.nginx.requests()
        self.assertTrue(lines)
        for line in lines:
            self.assertIn('"Bearer from-env"', line)

    def test_refusals(self):
        write(self.path("exists.bin"), "mine")
        cases = [
            (["fetch", self.nginx.url("missing.bin"), "-o", self.path("m")], "cannot open http://"),
            (["fetch", "http://127.0.0.1:%d/x" % free_port(), "-o", self.path("m")], "cannot open"),
            (["fetch", self.nginx.url("data.bin"), "-o", self.path("exists.bin")],
             r"exists\.bin already exists \(--overwrite replaces it\)$"),
            (["fetch", self.nginx.url("data.bin"), "-o", self.path("o"), "--md5", "xyz"], "--md5 wants 32 hex"),
            (["fetch", self.nginx.url("data.bin"), "-o", self.path("o"), "--cacert", self.path("none.pem")],
             "cannot read .*none.pem"),
            (["fetch", self.nginx.url("data.bin"), "-o", self.path("o"), "--limit", "1X"], "invalid rate"),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), pattern)
        self.assertEqual(read(self.path("exists.bin")), b"mine")
        self.assertFalse(os.path.exists(self.path("m")))

    def test_failures_say_why(self):
        port = free_port()
        cases = [
            (self.nginx.url("missing.bin"), r"cannot open http://.*/missing\.bin: HTTP response 404$"),
            ("http://127.0.0.1:%d/x" % port, r"cannot open http://127\.0\.0\.1:%d/x: .*127\.0\.0\.1 port %d" % (port, port)),
            ("http://127.0.0.1:99999/x", r"cannot open http://127\.0\.0\.1:99999/x: URL using bad/illegal format"),
        ]
        for url, pattern in cases:
            with self.subTest(url=url):
                self.assertFails(run("fetch", url, "-o", self.path("m")), pattern, code=1)
        self.assertFalse(os.path.exists(self.path("m")))

    def test_wrong_md5_removes_the_file_and_the_next_run_starts_afresh(self):
        for data, name in ((self.data, "data.bin"), (UnsizedHandler.body, None)):
            with self.subTest(sized=name is not None):
                if name:
                    url = self.nginx.url(name)
                else:
                    url = serve(self, UnsizedHandler)
                out = self.path("o")
                result = run("fetch", url, "-o", out, "--md5", "0" * 32)
                self.assertNotEqual(result.returncode, 0)
                lines = result.stderr.strip().splitlines()
                self.assertEqual([line for line in lines if line.startswith("norb:")], lines[-1:])
                self.assertRegex(lines[-1], r"^norb: MD5 of the download is %s, not 0{32} \(.*o not written\)$" %
                                 hashlib.md5(data).hexdigest())
                self.assertFalse(os.path.exists(out))
                self.assertEqual(part_files(self.tmp), [])
                self.assertOk(run("fetch", url, "-o", out, "--md5", hashlib.md5(data).hexdigest()))
                self.assertEqual(read(out), data)
                os.remove(out)

    def test_overwrite_replaces_an_existing_file(self):
        for url in (self.nginx.url("data.bin"), serve(self, UnsizedHandler)):
            with self.subTest(url=url):
                out = self.path("mine.bin")
                write(out, "mine")
                self.assertFails(run("fetch", url, "-o", out), r"mine\.bin already exists \(--overwrite replaces it\)$")
                self.assertEqual(read(out), b"mine")
                self.assertOk(run("fetch", url, "-o", out, "--overwrite"))
                self.assertNotEqual(read(out), b"mine")
                self.assertFalse(os.path.exists(out + ".norb-fetch"))

    def test_limit_holds_from_the_first_byte(self):
        # 3 MB in 4 blocks: each block is a little more than one 512 KiB piece.
        data = bytes(range(256)) * (3000000 // 256)
        write(os.path.join(self.root, "three.bin"), data)
        start = time.monotonic()
        result = run("fetch", self.nginx.url("three.bin"), "-o", self.path("three.bin"), "--limit", "1M")
        seconds = time.monotonic() - start
        self.assertOk(result)
        self.assertEqual(read(self.path("three.bin")), data)
        # At most the limit, give or take a little rounding in how the blocks share it.
        self.assertGreater(seconds, 0.9 * len(data) / 1048576)

    @unittest.skipIf(WINDOWS, "a pseudo-terminal is no Windows console: Wine draws its own screen on it")
    def test_progress_bar_fits_the_terminal(self):
        for columns in (50, 80, 120):
            with self.subTest(columns=columns):
                out = "wide-%d.bin" % columns
                code, terminal = run_on_terminal("fetch", self.nginx.url("data.bin"), "-o", out, columns=columns,
                                                 cwd=self.tmp)
                self.assertEqual(code, 0, terminal)
                draws = [d.replace("\x1b[K", "").rstrip("\r\n") for d in terminal.split("\r") if d.strip()]
                self.assertTrue(draws, terminal)
                for draw in draws:
                    self.assertLess(len(draw), columns, draw)
                self.assertRegex(draws[-1], r"100% 8\.0 MiB / 8\.0 MiB .*/s in ")
                if columns >= 80:
                    self.assertRegex(draws[-1], r"^fetch %s \[#+\] 100%% " % re.escape(out))

    def start_slow_fetch(self, out, name="data.bin"):
        process = subprocess.Popen([*TOOL, "fetch", self.nginx.url(name), "-o", out, "--limit", "1M",
                                    "--bearer", "secret-token"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        state = out + ".norb-fetch"
        # Wait until the state file records bytes in the file.
        for _ in range(3000):
            if os.path.exists(state) and recorded_bytes(state) > 0:
                return process
            time.sleep(0.01)
        process.kill()
        self.fail("the state file never recorded progress")

    def resume_and_check(self, out, name="data.bin", data=None):
        state = out + ".norb-fetch"
        self.assertTrue(os.path.exists(state))
        self.assertNotIn("secret-token", read(state).decode())
        recorded = recorded_bytes(state)
        data = data or self.data
        result = run("fetch", self.nginx.url(name), "-o", out, "--md5", hashlib.md5(data).hexdigest())
        self.assertOk(result)
        self.assertRegex(result.stdout, r"^resuming %s: " % re.escape(out))
        self.assertFalse(os.path.exists(state))
        self.assertEqual(read(out), data)
        return recorded

    def test_ctrl_c_then_resume(self):
        out = self.path("slow.bin")
        process = self.start_slow_fetch(out)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=60)
        self.assertNotEqual(process.returncode, 0)
        self.assertRegex(err.strip().splitlines()[-1],
                         r"^norb: interrupted at .* of 8\.0 MiB; run the same command again to resume$")
        self.assertGreater(self.resume_and_check(out), 0)

    def test_killed_then_resume(self):
        out = self.path("killed.bin")
        process = self.start_slow_fetch(out)
        process.kill()
        process.communicate(timeout=60)
        self.resume_and_check(out)

    def test_server_dies_then_resume(self):
        # Blocks well beyond what loopback socket buffers hold, so that the server's end
        # really cuts them short.
        big = self.data * 8
        write(os.path.join(self.root, "big.bin"), big)
        out = self.path("dies.bin")
        process = self.start_slow_fetch(out, "big.bin")
        port = self.nginx.port
        self.nginx.kill()
        _, err = process.communicate(timeout=120)
        self.assertNotEqual(process.returncode, 0)
        self.assertRegex(err.strip().splitlines()[-1], r"^norb: download of .* stalled at .*run the same command")
        self.start_nginx(port)
        self.resume_and_check(out, "big.bin", big)

    def test_resume_with_blocks_already_whole(self):
        out = self.path("partial.bin")
        size = len(self.data)
        quarter = size // 4
        # Block 1 of 4 arrived whole and block 3 half; the rest of the part file is zeros.
        image = bytearray(size)
        image[quarter:2 * quarter] = self.data[quarter:2 * quarter]
        image[3 * quarter:3 * quarter + 1000] = self.data[3 * quarter:3 * quarter + 1000]
        part = out + ".000000000001.norb-part"
        write(part, bytes(image))
        url = self.nginx.url("data.bin")
        write(out + ".norb-fetch", "norb-fetch 2\nurl %s\nsize %d\nvalidator %s\npart %s\n" % (
              url, size, validator_of(url), part) +
              "block 0 %d 0\nblock %d %d %d\nblock %d %d 0\nblock %d %d 1000\n" % (
                  quarter, quarter, 2 * quarter, quarter, 2 * quarter, 3 * quarter, 3 * quarter, size))
        self.resume_and_check(out)
        self.assertNotIn('"bytes=%d-' % quarter, "\n".join(self.nginx.requests()))
        self.assertEqual(part_files(self.tmp), [])

    def test_state_of_another_download_is_not_used(self):
        out = self.path("other.bin")
        process = self.start_slow_fetch(out)
        process.send_signal(signal.SIGINT)
        process.communicate(timeout=60)
        # The unfinished download is beside the output, not in its place.
        self.assertFalse(os.path.exists(out))
        self.assertEqual(len(part_files(self.tmp)), 1)
        self.assertOk(run("fetch", self.nginx.url("small.txt"), "-o", out))
        self.assertEqual(read(out), b"small\n")
        self.assertFalse(os.path.exists(out + ".norb-fetch"))
        self.assertEqual(part_files(self.tmp), [])


def make_certificates(folder):
    """A CA of the test's own and a server certificate for 127.0.0.1 signed by it."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    # RSA: Wine's Schannel rejects an ECDSA signature whose r or s has a leading zero byte
    # (one certificate in about a hundred) as not valid.
    key = ["-newkey", "rsa:2048", "-nodes"]
    p = lambda name: os.path.join(folder, name)
    write(p("ext.cnf"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("req", "-x509", *key, "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2",
            "-subj", "/CN=norb-tool-test-ca")
    openssl("req", *key, "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial",
            "-days", "2", "-extfile", p("ext.cnf"), "-out", p("server.pem"))
    return p("ca.pem"), p("server.pem"), p("server.key")


@unittest.skipUnless(NGINX and shutil.which("openssl"), "nginx or openssl is not installed")
class HttpsTest(ToolCase):
    def setUp(self):
        super().setUp()
        self.ca, cert, key = make_certificates(self.tmp)
        root = self.path("www")
        write(os.path.join(root, "secure.bin"), b"secret bytes" * 1000)
        nginx = Nginx(self.path("nginx"), root, tls=(cert, key))
        self.addCleanup(nginx.stop)
        url = nginx.url("secure.bin")
        # Schannel in libcurl 7.88 matches the host only against the certificate's DNS
        # names: an address in the URL fails its name check on Windows.
        self.url = url.replace("127.0.0.1", "localhost") if WINDOWS else url

    def test_cacert_is_the_trust_for_https(self):
        stranger, _, _ = make_certificates(self.path("stranger"))
        self.assertFails(run("fetch", self.url, "-o", self.path("refused.bin"), "--cacert", stranger),
                         "cannot open https://")
        self.assertFalse(os.path.exists(self.path("refused.bin")))
        result = run("fetch", self.url, "-o", self.path("ok.bin"), "--cacert", self.ca)
        self.assertOk(result)
        self.assertEqual(read(self.path("ok.bin")), b"secret bytes" * 1000)

    @unittest.skipIf(WINDOWS, "under Wine, Schannel accepts a server that only the test's own CA vouches for "
                              "when no --cacert is given")
    def test_the_system_store_does_not_know_a_private_ca(self):
        self.assertFails(run("fetch", self.url, "-o", self.path("refused.bin")), "cannot open https://")
        self.assertFalse(os.path.exists(self.path("refused.bin")))


class UnsizedHandler(http.server.BaseHTTPRequestHandler):
    """A body without Content-Length, ended by closing the connection."""
    protocol_version = "HTTP/1.0"
    body = b"no length announced\n" * 1000

    def do_GET(self):
        self.send_response(200)
        self.end_headers()
        self.wfile.write(self.body)

    do_HEAD = do_GET

    def log_message(self, *args):
        pass


class RangelessHandler(UnsizedHandler):
    """A sized body, sent whole whatever range the request asks for."""
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(self.body)))
        self.end_headers()
        if self.command == "GET":
            self.wfile.write(self.body)

    do_HEAD = do_GET


def serve(case, handler):
    """The URL of what handler serves, until the test case ends."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    case.addCleanup(server.server_close)
    case.addCleanup(server.shutdown)
    return "http://127.0.0.1:%d/u" % server.server_address[1]


class OneStreamTest(ToolCase):
    def test_body_of_unknown_length_in_one_stream(self):
        out = self.path("unsized.txt")
        result = run("fetch", serve(self, UnsizedHandler), "-o", out)
        self.assertOk(result)
        self.assertEqual(read(out), UnsizedHandler.body)

    def test_server_without_ranges_in_one_stream(self):
        out = self.path("rangeless.txt")
        result = run("fetch", serve(self, RangelessHandler), "-o", out)
        self.assertOk(result)
        self.assertIn("sends no byte ranges: one stream, no resume", result.stdout)
        self.assertEqual(read(out), RangelessHandler.body)
        self.assertFalse(os.path.exists(out + ".norb-fetch"))


SCRIPTED_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "http", "scripted_server.py")


def scripted(case):
    """The base URL of a tests/http/scripted_server.py of the test case's own."""
    process = subprocess.Popen([sys.executable, SCRIPTED_SERVER], stdout=subprocess.PIPE, text=True)
    case.addCleanup(process.stdout.close)
    case.addCleanup(process.wait, 30)
    case.addCleanup(process.kill)
    return "http://127.0.0.1:%s" % process.stdout.readline().strip()


def versioned_bytes(version, size):
    """What the scripted server's /versioned files hold (its pattern, changed per version)."""
    key = version * 0x5B & 0xFF
    out = bytearray(size)
    for p in range(size):
        x = (p * 2654435761) & 0xFFFFFFFF
        out[p] = (((x >> 24) ^ (p >> 32)) & 0xFF) ^ key
    return bytes(out)


class ReplaceTest(ToolCase):
    """What a fetch leaves when it fails, and which version of a file it writes."""

    def setUp(self):
        super().setUp()
        self.server = scripted(self)
        self.out = self.path("kept.bin")
        self.old = b"the file that was here before\n" * 1000
        write(self.out, self.old)

    def test_failing_server_leaves_the_old_file_whole(self):
        # The server cuts every answer after 100 kB, for good: blocks, and one stream.
        for route, failure in (("cutwhole", "failed$"), ("cut", "stalled at")):
            with self.subTest(route=route):
                url = "%s/%s/100000/4000000/%s" % (self.server, route, route)
                result = run("fetch", url, "-o", self.out, "--overwrite")
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertRegex(result.stderr.strip().splitlines()[-1], "^norb: download of .* " + failure)
                self.assertEqual(read(self.out), self.old)
                # A stream cannot resume: nothing of it stays. Blocks keep their part file.
                self.assertEqual(len(part_files(self.tmp)), 0 if route == "cutwhole" else 1)

    def test_a_file_that_changes_between_blocks_is_never_mixed(self):
        size = 3000000
        for kind in ("etag", "date"):
            with self.subTest(kind=kind):
                write(self.out, self.old)
                # The probe's range read and the first block's GET see version 1, later GETs 2.
                url = "%s/versioned/%s/%d/between-%s?after=2" % (self.server, kind, size, kind)
                result = run("fetch", url, "-o", self.out, "--overwrite", "--blocks", 4)
                self.assertFails(result, r"changed on the server during the download \(version .*\); .*kept\.bin "
                                         r"not written, run the same command again to start over$")
                self.assertEqual(read(self.out), self.old)
                self.assertEqual(part_files(self.tmp), [])
                self.assertFalse(os.path.exists(self.out + ".norb-fetch"))
                # Run again: the file holds one version whole.
                self.assertOk(run("fetch", url, "-o", self.out, "--overwrite"))
                self.assertEqual(read(self.out), versioned_bytes(2, size))

    def test_a_file_that_changed_after_a_kill_starts_over(self):
        size = 8 * 1048576
        url = "%s/versioned/etag/%d/killed" % (self.server, size)
        process = subprocess.Popen([*TOOL, "fetch", url, "-o", self.out, "--overwrite", "--limit", "1M"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        state = self.out + ".norb-fetch"
        for _ in range(3000):
            if os.path.exists(state) and recorded_bytes(state) > 0:
                break
            time.sleep(0.01)
        process.kill()
        process.communicate(timeout=60)
        self.assertGreater(recorded_bytes(state), 0)
        self.assertEqual(read(self.out), self.old)
        urllib.request.urlopen("%s/bump/killed" % self.server, timeout=30).read()
        result = run("fetch", url, "-o", self.out, "--overwrite")
        self.assertOk(result)
        self.assertIn('changed on the server since the interrupted run (version "v2", was "v1"): starting over',
                      result.stdout)
        self.assertEqual(read(self.out), versioned_bytes(2, size))
        self.assertEqual(part_files(self.tmp), [])

    def test_unwritable_folder_says_why(self):
        write(self.path("file"), "a file, not a folder")
        out = self.path("file", "x.bin")
        for url in ("%s/versioned/etag/1000/writable" % self.server, "%s/nolength/1000" % self.server):
            with self.subTest(url=url):
                self.assertFails(run("fetch", url, "-o", out), r"cannot create .*x\.bin\.\w+\.norb-part: \w.*$")

    def test_speed_limit_ends_a_drip(self):
        # One byte every 0.2 s: below 100 bytes per second for a second ends each transfer.
        cases = (("", r"download of .* stalled at .*run the same command again to resume$"), ("?whole", r"download of .* failed$"))
        for query, failure in cases:
            with self.subTest(stream=bool(query)):
                start = time.monotonic()
                result = run("fetch", "%s/drip/100000%s" % (self.server, query), "-o", self.out, "--overwrite",
                             "--speed-limit", 100, "--speed-time", 1)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertRegex(result.stderr.strip().splitlines()[-1], "^norb: " + failure)
                self.assertLess(time.monotonic() - start, 60)
                self.assertEqual(read(self.out), self.old)


if __name__ == "__main__":
    main()
