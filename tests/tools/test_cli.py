"""Help, usage errors and the -v switch, common to every subcommand."""
import re

from toolcase import ToolCase, free_port, main, run

SUBCOMMANDS = [["sum"], ["hexdump"], ["serial"], ["serial", "list"], ["serial", "cat"], ["adapters"], ["demo"]]
OPTIONAL = {"serve": "remotefile", "pull": "remotefile", "push": "remotefile", "zip": "archive",
            "unzip": "archive", "ls": "archive", "gif": "imaging", "heatmap": "imaging", "fetch": "http"}


class CliTest(ToolCase):
    def listed(self):
        result = run("--help")
        self.assertOk(result)
        return re.findall(r"^  (\w+) ", result.stdout.split("Subcommands:")[1], re.M)

    def test_every_subcommand_has_help(self):
        commands = SUBCOMMANDS + [[name] for name in self.listed() if name in OPTIONAL]
        for command in commands:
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
        if "pull" in self.listed():
            cases += [(["pull", "127.0.0.1"], "REMOTE is required"),
                      (["serve", self.path("missing")], "does not exist")]
        for args, pattern in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), pattern, code=2)

    def test_verbose_shows_the_library_log_and_the_error_stays_last(self):
        if "pull" not in self.listed():
            self.skipTest("built without the remote file service")
        address = "127.0.0.1:%d" % free_port()
        quiet = run("pull", address, "a", self.path("a"))
        self.assertFails(quiet, "cannot connect")
        loud = run("-v", "pull", address, "a", self.path("a"))
        self.assertNotEqual(loud.returncode, 0)
        lines = loud.stderr.strip().splitlines()
        self.assertGreater(len(lines), 1, loud.stderr)
        self.assertEqual(lines[-1], quiet.stderr.strip())
        self.assertFalse(any("\r" in line for line in lines))


if __name__ == "__main__":
    main()
