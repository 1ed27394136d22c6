"""Help, usage errors and the -v switch, common to every subcommand."""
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

    def test_verbose_shows_the_library_log_and_the_error_stays_last(self):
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
