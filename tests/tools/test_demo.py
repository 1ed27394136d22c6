"""norb demo: the main job, end to end, leaving nothing behind."""
import os
import unittest

from nginx_peer import NGINX, Nginx
from toolcase import WINDOWS, ToolCase, main, run


class DemoTest(ToolCase):
    def run_demo(self, *args):
        """The demo with its own temporary root, so that what it leaves (nothing) is easy to
        see; returns the lines of its step table."""
        env_tmp = self.path("tmp")
        os.makedirs(env_tmp)
        old = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = env_tmp
        try:
            result = run("demo", *args, timeout=300)
        finally:
            if old is None:
                del os.environ["TMPDIR"]
            else:
                os.environ["TMPDIR"] = old
        self.assertOk(result)
        out = result.stdout
        self.assertIn("demo finished: every check passed", out)
        # It serves as serve does by default: TLS and a token; read-only where it only pulls.
        self.assertRegex(out, r"serving .*served on 127\.0\.0\.1:\d+, read-only, TLS, token required\n")
        self.assertRegex(out, r"serving .*inbox on 127\.0\.0\.1:\d+, writable, TLS, token required\n")
        table = out[out.index("STEP"):].splitlines()
        self.assertEqual(table[0].split(), ["STEP", "FILES", "BYTES", "TIME", "RATE", "RESULT"])
        steps = "\n".join(table[1:])
        for step in ("pull (serve on loopback)", "push back", "zip", "unzip"):
            self.assertIn(step, steps)
        # Wine keeps a folder of its own there; the demo's are gone.
        self.assertEqual([n for n in os.listdir(env_tmp) if not (WINDOWS and n.startswith("wine-"))], [])
        return steps

    def test_demo_passes_and_cleans_up(self):
        steps = self.run_demo()
        self.assertRegex(steps, r"fetch \(4 blocks.*(MD5 ok|skipped: no nginx)")
        # The Windows build starts no nginx of its own.
        if NGINX and not WINDOWS:
            self.assertNotIn("skipped: no nginx", steps)

    @unittest.skipUnless(NGINX, "nginx is not installed")
    def test_download_from_a_server_the_caller_runs(self):
        root = self.path("www")
        os.makedirs(root)
        nginx = Nginx(self.path("nginx"), root)
        self.addCleanup(nginx.stop)
        steps = self.run_demo("--http", nginx.url(""), "--http-root", root)
        self.assertRegex(steps, r"fetch \(4 blocks, --http\) +1 +32\.0 MiB .*MD5 ok")
        self.assertTrue(any(line.startswith("GET /norb-demo-") and line.endswith(" 206")
                            for line in nginx.requests()), nginx.requests())
        # The file it served is gone again.
        self.assertEqual(os.listdir(root), [])

    def test_http_needs_its_folder(self):
        self.assertFails(run("demo", "--http", "http://127.0.0.1:1/"), "--http requires --http-root", code=2)


if __name__ == "__main__":
    main()
