"""Help, usage errors and the -v switch, common to every subcommand."""
import os
import re

from toolcase import ToolCase, free_port, main, run

SUBCOMMANDS = [["serve"], ["pull"], ["push"], ["fetch"], ["zip"], ["unzip"], ["ls"], ["sum"], ["hexdump"], ["gif"],
               ["heatmap"], ["serial"], ["serial", "list"], ["serial", "cat"], ["adapters"], ["demo"]]


class CliTest(ToolCase):
    def listed(self):
        result = run("--help")
        self.assertOk(result)
        return re.findall(r"^  (\w+) ", result.stdout.split("Subcommands:")[1], re.M)

    def test_every_subcommand_has_help(self):
        self.assertEqual(sorted(self.listed()), sorted(c[0] for c in SUBCOMMANDS if len(c) == 1))
        for command in SUBCOMMANDS:
            with self.subTest(command=command):
                result = run(*command, "--help")
                self.assertOk(result)
                self.assertIn("Usage:", result.stdout)
                self.assertEqual(result.stderr, "")

    def test_usage_errors_are_one_line_with_exit_code_2(self):
        cases = [
            ([], "subcommand is required"),
            (["frobnicate"], "frobnicate"),
            (["sum"], "FILE is required"),
            (["sum", "--crc32", "--md5", "x"], "excludes"),
            (["hexdump", "x", "--width", "0"], "not in range"),
            (["hexdump", "x", "--width", "many"], "width"),
            (["serial"], "subcommand is required"),
            (["serial", "cat", "/dev/null", "--baud", "-5"], "baud"),
            (["sum", "--no-such-flag", "x"], "no-such-flag"),
        ]
        cases += [(["pull", "127.0.0.1"], "REMOTE is required"),
                  (["serve", self.path("missing")], "does not exist"),
                  (["fetch", "http://x/", "--blocks", "0"], "not in range"),
                  (["zip", "a.zip"], "PATH is required")]
        for args, pattern in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), pattern, code=2)

    def test_bad_values_name_themselves_and_what_is_accepted(self):
        # Found by the tool's own checks after parsing; still usage errors, before anything runs.
        fetch = ["fetch", "http://127.0.0.1:%d/x" % free_port(), "-o", self.path("o")]
        cases = [
            (["pull", "127.0.0.1:abc", "a", self.path("a")],
             r"invalid port 'abc' in '127\.0\.0\.1:abc' \(a number from 1 to 65535\)"),
            (["push", "127.0.0.1:70000", self.path("a"), "a"], r"invalid port '70000' .*\(a number from 1 to 65535\)"),
            (["pull", ":9750", "a", self.path("a")], r"no host in ':9750' \(HOST or HOST:PORT\)"),
            (fetch + ["--limit", "fast"], r"invalid rate 'fast' \(a whole number of bytes, optionally with K, M or G"),
            (fetch + ["--limit", "-1M"], r"invalid rate '-1M'"),
            (fetch + ["--limit", "99999999999999G"], r"rate '99999999999999G' is too large"),
            (fetch + ["--md5", "xyz"], r"--md5 wants 32 hex digits, not 'xyz'"),
            (["fetch", "notaurl"], r"'notaurl' is not a URL \(http://HOST/PATH or https://HOST/PATH\)"),
            (["fetch", "ftp://127.0.0.1/f"], r"unsupported scheme 'ftp' in 'ftp://127\.0\.0\.1/f' \(http or https\)"),
            (["fetch", "http:///f"], r"no host in 'http:///f'"),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), pattern, code=2)
        self.assertFalse(os.path.exists(self.path("o")))

    def test_version_names_the_library_and_its_soname(self):
        result = run("--version")
        self.assertOk(result)
        self.assertRegex(result.stdout, r"^norb \d+\.\d+\.\d+ \((libnorb\.so\.\d+|norb\.dll|static library)\)\n$")

    def test_verbose_shows_the_library_log_and_the_error_stays_last(self):
        address = "127.0.0.1:%d" % free_port()
        quiet = run("pull", address, "a", self.path("a"))
        self.assertFails(quiet, "cannot connect")
        for where in ("before", "after"):
            with self.subTest(flag=where):
                args = ["pull", address, "a", self.path("a")]
                loud = run(*(["-v"] + args if where == "before" else args + ["-v"]))
                self.assertNotEqual(loud.returncode, 0)
                lines = loud.stderr.strip().splitlines()
                self.assertGreater(len(lines), 1, loud.stderr)
                self.assertEqual(lines[-1], quiet.stderr.strip())
                self.assertFalse(any("\r" in line for line in lines))


if __name__ == "__main__":
    main()
