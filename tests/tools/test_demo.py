"""norb demo: the main job, end to end, leaving nothing behind."""
import os
import shutil

from toolcase import ToolCase, main, run


class DemoTest(ToolCase):
    def test_demo_passes_and_cleans_up(self):
        # Its own temporary root, so that what the demo leaves (nothing) is easy to see.
        env_tmp = self.path("tmp")
        os.makedirs(env_tmp)
        old = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = env_tmp
        try:
            result = run("demo", timeout=300)
        finally:
            if old is None:
                del os.environ["TMPDIR"]
            else:
                os.environ["TMPDIR"] = old
        self.assertOk(result)
        out = result.stdout
        self.assertIn("demo finished: every check passed", out)
        table = out[out.index("STEP"):].splitlines()
        self.assertEqual(table[0].split(), ["STEP", "FILES", "BYTES", "TIME", "RATE", "RESULT"])
        steps = "\n".join(table[1:])
        for step in ("pull (serve on loopback)", "push back", "zip", "unzip"):
            self.assertIn(step, steps)
        self.assertRegex(steps, r"fetch \(4 blocks.*(MD5 ok|skipped: no nginx)")
        if shutil.which("nginx") or os.path.exists("/usr/sbin/nginx"):
            self.assertNotIn("skipped: no nginx", steps)
        self.assertEqual(os.listdir(env_tmp), [])


if __name__ == "__main__":
    main()
