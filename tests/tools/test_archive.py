"""norb zip, norb unzip, norb ls, checked against Python's zipfile."""
import os
import pty
import re
import subprocess
import sys
import zipfile
import zlib

from toolcase import TOOL, WINDOWS, ToolCase, main, read, run, write

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "archive"))
import hostile_zip  # noqa: E402
import unittest

SAMPLE = {
    "tree/a.txt": "alpha\n" * 100,
    "tree/sub/b.bin": bytes(range(256)) * 300,
    "tree/sub/empty": "",
    "single.txt": "single\n",
}


def run_on_terminal(*args):
    """Runs the tool with stderr on a pseudo-terminal: (exit code, what the terminal got)."""
    master, slave = pty.openpty()
    process = subprocess.Popen([*TOOL, *args], stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    output = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    os.close(master)
    return process.wait(timeout=60), output.decode()


class ArchiveTest(ToolCase):
    def setUp(self):
        super().setUp()
        self.source = self.path("source")
        self.tree(self.source, SAMPLE)
        write(os.path.join(self.source, "tree", ".hidden"), "left out")
        self.archive = self.path("out.zip")

    def zip_sample(self):
        result = run("zip", self.archive, os.path.join(self.source, "tree") + "/",
                     os.path.join(self.source, "single.txt"))
        self.assertOk(result)
        return result

    def test_zip_stores_each_path_under_its_own_name(self):
        self.assertEqual(self.zip_sample().stdout, "%s: 4 files\n" % self.archive)
        with zipfile.ZipFile(self.archive) as archive:
            self.assertIsNone(archive.testzip())
            names = {info.filename for info in archive.infolist() if not info.is_dir()}
            self.assertEqual(names, set(SAMPLE))
            for name, data in SAMPLE.items():
                self.assertEqual(archive.read(name), data.encode() if isinstance(data, str) else data)

    def test_zip_on_any_number_of_threads(self):
        os.remove(os.path.join(self.source, "tree", ".hidden"))
        # A file of several pieces beside the small ones.
        write(os.path.join(self.source, "tree", "large.bin"), os.urandom(1 << 20) + b"text " * 400000)
        for threads in ("1", "3", "0"):
            with self.subTest(threads=threads):
                archive = self.path("t%s.zip" % threads)
                self.assertOk(run("zip", "--threads", threads, archive, os.path.join(self.source, "tree")))
                with zipfile.ZipFile(archive) as opened:
                    self.assertIsNone(opened.testzip())
                out = self.path("out" + threads)
                self.assertOk(run("unzip", archive, "-d", out))
                self.assertSameTree(os.path.join(self.source, "tree"), os.path.join(out, "tree"))

    def test_zip_from_relative_paths(self):
        self.assertOk(run("zip", "rel.zip", "tree", "single.txt", cwd=self.source))
        with zipfile.ZipFile(os.path.join(self.source, "rel.zip")) as archive:
            self.assertEqual({i.filename for i in archive.infolist() if not i.is_dir()}, set(SAMPLE))

    def test_unzip_gives_back_the_tree(self):
        self.zip_sample()
        result = run("unzip", self.archive, "-d", self.path("into", "here"))
        self.assertOk(result)
        self.assertEqual(result.stdout, "%s: 4 files extracted to %s\n" % (self.archive, self.path("into", "here")))
        self.assertEqual(result.stderr, "")  # no progress off a terminal
        os.remove(os.path.join(self.source, "tree", ".hidden"))
        self.assertSameTree(self.source, self.path("into", "here"))

    def test_unzip_gives_the_same_tree_at_any_thread_count(self):
        self.zip_sample()
        os.remove(os.path.join(self.source, "tree", ".hidden"))
        for threads in ("1", "3", "0"):
            with self.subTest(threads=threads):
                out = self.path("threads" + threads)
                result = run("unzip", "--threads", threads, self.archive, "-d", out)
                self.assertOk(result)
                self.assertEqual(result.stdout, "%s: 4 files extracted to %s\n" % (self.archive, out))
                self.assertSameTree(self.source, out)
        self.assertFails(run("unzip", "--threads", "-1", self.archive, "-d", self.path("x")), "--threads", code=2)

    def test_unzip_defaults_to_the_archive_name(self):
        self.zip_sample()
        self.assertOk(run("unzip", self.archive))
        self.assertEqual(read(self.path("out", "single.txt")), b"single\n")

    def test_ls_matches_the_central_directory(self):
        self.zip_sample()
        result = run("ls", self.archive)
        self.assertOk(result)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0].split(), ["NAME", "SIZE", "COMPRESSED", "TIME", "CRC"])
        with zipfile.ZipFile(self.archive) as archive:
            infos = archive.infolist()
        self.assertEqual(len(lines), len(infos) + 1)
        for line, info in zip(lines[1:], infos):
            name, size, compressed, day, clock, crc = line.split()
            self.assertEqual((name, int(size), int(compressed), crc),
                             (info.filename, info.file_size, info.compress_size, "%08x" % info.CRC))
            self.assertEqual(day + " " + clock, "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time)
        self.assertIn("%08x" % zlib.crc32(SAMPLE["tree/sub/b.bin"]), result.stdout)

    def test_unsafe_entries_are_refused_and_the_rest_extracted(self):
        with zipfile.ZipFile(self.archive, "w") as archive:
            archive.writestr("good.txt", "good")
            archive.writestr("../escape.txt", "bad")
            archive.writestr("/abs.txt", "bad")
        result = run("unzip", self.archive, "-d", self.path("x"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stderr.splitlines()), 2, result.stderr)
        self.assertIn("cannot extract ../escape.txt", result.stderr)
        self.assertEqual(read(self.path("x", "good.txt")), b"good")
        self.assertFalse(os.path.exists(self.path("escape.txt")))

    def test_existing_outputs_are_refused_unless_overwritten(self):
        self.zip_sample()
        before = read(self.archive)
        single = os.path.join(self.source, "single.txt")
        refused = run("zip", self.archive, single)
        self.assertFails(refused, re.escape(self.archive + " already exists (--overwrite replaces it)"), code=2)
        self.assertEqual(read(self.archive), before)
        self.assertOk(run("zip", "--overwrite", self.archive, single))
        with zipfile.ZipFile(self.archive) as archive:
            self.assertEqual(archive.namelist(), ["single.txt"])

        self.assertOk(run("zip", "--overwrite", self.archive, os.path.join(self.source, "tree"), single))
        out = self.path("out")
        self.assertOk(run("unzip", self.archive, "-d", out))
        write(os.path.join(out, "tree", "a.txt"), "changed")
        refused = run("unzip", self.archive, "-d", out)
        self.assertFails(refused, "already exists \\(--overwrite replaces it\\)", code=2)
        self.assertEqual(read(os.path.join(out, "tree", "a.txt")), b"changed")
        self.assertOk(run("unzip", "--overwrite", self.archive, "-d", out))
        self.assertEqual(read(os.path.join(out, "tree", "a.txt")), SAMPLE["tree/a.txt"].encode())

    def test_a_planted_hard_link_is_replaced_not_written_through(self):
        self.zip_sample()
        victim = self.path("victim.txt")
        write(victim, "keep")
        out = self.path("out")
        os.makedirs(out)
        os.link(victim, os.path.join(out, "single.txt"))
        self.assertFails(run("unzip", self.archive, "-d", out), "single.txt already exists", code=2)
        self.assertOk(run("unzip", "--overwrite", self.archive, "-d", out))
        self.assertEqual(read(victim), b"keep")
        self.assertEqual(os.stat(victim).st_nlink, 1)
        self.assertEqual(read(os.path.join(out, "single.txt")), b"single\n")

    def test_many_entries_extract_in_one_walk(self):
        count = 10000
        with zipfile.ZipFile(self.archive, "w") as archive:
            for i in range(count):
                archive.writestr("d%02d/f%05d.txt" % (i % 50, i), str(i))
        # One pass over the entries takes about a second; a walk from the first entry for
        # each of them took minutes.
        result = run("unzip", self.archive, "-d", self.path("many"), timeout=60)
        self.assertOk(result)
        self.assertEqual(result.stdout, "%s: %d files extracted to %s\n" % (self.archive, count, self.path("many")))
        self.assertEqual(read(self.path("many", "d49", "f09999.txt")), b"9999")

    def test_a_claimed_entry_count_ends_at_the_first_unreadable_entry(self):
        hostile_zip.write(self.archive, "count")
        result = run("unzip", self.archive, "-d", self.path("x"), timeout=30)
        self.assertFails(result, "out.zip: damaged directory entry", code=1)
        self.assertEqual(result.stdout, "%s: 1 file extracted to %s\n" % (self.archive, self.path("x")))
        self.assertEqual(read(self.path("x", "a.txt")), b"hello")
        listing = run("ls", self.archive, timeout=30)
        self.assertFails(listing, "out.zip: damaged directory entry", code=1)
        self.assertEqual(len(listing.stdout.splitlines()), 2)

    def test_entries_sharing_data_are_refused(self):
        hostile_zip.write(self.archive, "shared", 24, 1 << 20)
        result = run("unzip", self.archive, "-d", self.path("x"))
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 23, result.stderr)
        self.assertTrue(all("overlapping" in line for line in lines), result.stderr)
        self.assertEqual(os.listdir(self.path("x")), ["0000.bin"])

    @unittest.skipIf(WINDOWS, "the Windows build keeps the path limit of its narrow calls")
    def test_long_paths_are_stored_and_extracted(self):
        wide = "w" * 250 + "/" + "n" * 47 + ".txt"
        deep = "d/" * 140 + "f.txt"
        tree = self.path("long")
        self.tree(tree, {wide: "wide", deep: "deep", "short.txt": "short"})
        result = run("zip", self.archive, tree)
        self.assertOk(result)
        self.assertEqual(result.stdout, "%s: 3 files\n" % self.archive)
        out = self.path("out")
        self.assertOk(run("unzip", self.archive, "-d", out))
        self.assertEqual(read(os.path.join(out, "long", wide)), b"wide")
        self.assertEqual(read(os.path.join(out, "long", deep)), b"deep")

    @unittest.skipIf(WINDOWS, "paths past the system's limit are made here with Linux's relative calls")
    def test_paths_past_what_the_system_opens_are_stored_and_extracted(self):
        tree = self.path("tree")
        self.tree(tree, {"short.txt": "short"})
        name = "d" * 200
        folder = os.open(tree, os.O_RDONLY)
        for _ in range(21):
            os.mkdir(name, dir_fd=folder)
            inner = os.open(name, os.O_RDONLY, dir_fd=folder)
            os.close(folder)
            folder = inner
        with os.fdopen(os.open("f.txt", os.O_WRONLY | os.O_CREAT, dir_fd=folder), "w") as f:
            f.write("deep")
        os.close(folder)
        deep = "/".join([name] * 21) + "/f.txt"
        result = run("zip", self.archive, tree)
        self.assertOk(result)
        self.assertEqual(result.stdout, "%s: 2 files\n" % self.archive)
        with zipfile.ZipFile(self.archive) as archive:
            self.assertEqual(archive.read("tree/" + deep), b"deep")
        self.assertOk(run("unzip", self.archive, "-d", self.path("out")))
        folder = os.open(self.path("out", "tree"), os.O_RDONLY)
        for _ in range(21):
            inner = os.open(name, os.O_RDONLY, dir_fd=folder)
            os.close(folder)
            folder = inner
        with os.fdopen(os.open("f.txt", os.O_RDONLY, dir_fd=folder)) as f:
            self.assertEqual(f.read(), "deep")
        os.close(folder)

    @unittest.skipIf(WINDOWS, "Wine makes no symbolic links")
    def test_files_left_out_are_named_counted_and_fail_the_run(self):
        tree = self.path("tree")
        self.tree(tree, {"kept.txt": "kept"})
        os.symlink(self.path("nowhere"), os.path.join(tree, "gone.txt"))
        result = run("zip", self.archive, tree)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr, "norb: %s not added: No such file or directory\n" % os.path.join(tree, "gone.txt"))
        self.assertEqual(result.stdout, "%s: 1 file, 1 not added\n" % self.archive)
        with zipfile.ZipFile(self.archive) as archive:
            self.assertEqual(archive.namelist(), ["tree/", "tree/kept.txt"])

    def in_small_disk(self, script, options="size=1m"):
        """Runs script with $DISK a fresh tmpfs of its own (gone when it ends), in a mount
        namespace of its own: (exit code, output)."""
        disk = self.path("disk")
        os.makedirs(disk)
        env = dict(os.environ, DISK=disk, NORB=" ".join(TOOL))
        mount = "exec 2>&1\nmount -t tmpfs -o %s tmpfs \"$DISK\" || exit 77\n" % options
        process = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", mount + script],
                                 env=env, capture_output=True, text=True, timeout=120)
        if process.returncode == 77 or "unshare failed" in process.stderr:
            self.skipTest("no mount namespace here (needs root)")
        return process.returncode, process.stdout

    @unittest.skipIf(WINDOWS, "the disk is a Linux tmpfs")
    def test_a_full_disk_keeps_the_old_archive_and_says_why(self):
        big = self.path("big.bin")
        write(big, os.urandom(3 << 20))
        code, output = self.in_small_disk(
            'cd "$DISK" && echo old > keep.txt && zip -q old.zip keep.txt && cp old.zip before.zip\n'
            '$NORB zip --overwrite old.zip %s; echo "zip=$?"\n'
            'cmp old.zip before.zip && unzip -tq old.zip && ls -A\n'
            % big)
        self.assertEqual(code, 0, output)
        self.assertIn("norb: %s not added: No space left on device\n" % big, output)
        self.assertIn("norb: cannot finish old.zip: No space left on device\nzip=1\n", output)
        self.assertIn("No errors detected in compressed data of old.zip.\nbefore.zip\nkeep.txt\nold.zip\n", output)

    @unittest.skipIf(WINDOWS, "the disk is a Linux tmpfs")
    def test_a_full_disk_during_unzip_says_why(self):
        with zipfile.ZipFile(self.archive, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("small.txt", "small")
            archive.writestr("big.bin", os.urandom(2 << 20))
        code, output = self.in_small_disk('$NORB unzip %s -d "$DISK/out"; echo "unzip=$?"; ls -A "$DISK/out"\n'
                                          % self.archive)
        self.assertEqual(code, 0, output)
        self.assertIn("norb: cannot extract big.bin (No space left on device)\n", output)
        self.assertIn("unzip=1\nsmall.txt\n", output)

    @unittest.skipIf(WINDOWS, "the disk is a Linux tmpfs")
    def test_a_read_only_disk_says_why(self):
        self.zip_sample()
        code, output = self.in_small_disk('$NORB zip "$DISK/a.zip" %s; echo "zip=$?"\n'
                                          '$NORB unzip %s -d "$DISK/out"; echo "unzip=$?"\n'
                                          % (os.path.join(self.source, "single.txt"), self.archive), "ro")
        self.assertEqual(code, 0, output)
        self.assertIn("cannot create %s/a.zip: Read-only file system\nzip=1\n" % self.path("disk"), output)
        self.assertIn("cannot create folder %s/out: Read-only file system\nunzip=1\n" % self.path("disk"), output)

    @unittest.skipIf(WINDOWS, "a pseudo-terminal is no Windows console: Wine draws its own screen on it")
    def test_progress_on_a_terminal(self):
        code, output = run_on_terminal("zip", self.archive, os.path.join(self.source, "tree"))
        self.assertEqual(code, 0, output)
        self.assertRegex(output, r"\r\x1b\[Kzip %s \[#{24}\] 100%% " % re.escape(self.archive))
        code, output = run_on_terminal("unzip", self.archive, "-d", self.path("x"))
        self.assertEqual(code, 0, output)
        self.assertRegex(output, r"\r\x1b\[Kunzip %s \[#{24}\] 100%% [\d.]+ KiB / [\d.]+ KiB " %
                         re.escape(self.archive))

    def test_refusals(self):
        write(self.path("text.txt"), "not an archive")
        cases = [
            (["zip", self.archive, self.path("missing")], "missing not found"),
            (["zip", self.path("no", "such", "dir", "a.zip"), os.path.join(self.source, "single.txt")],
             "cannot create"),
            (["zip", "--threads", "-1", self.archive, self.source], "--threads"),
            (["zip", "--threads", "100000", self.archive, self.source], "--threads"),
            (["ls", self.path("missing.zip")], "missing.zip not found"),
            (["ls", self.path("text.txt")], "is not a zip archive"),
            (["unzip", self.path("text.txt")], "is not a zip archive"),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), pattern)
        self.assertFalse(os.path.exists(self.archive))


if __name__ == "__main__":
    main()
