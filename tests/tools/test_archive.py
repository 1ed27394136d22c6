"""norb zip, norb unzip, norb ls, checked against Python's zipfile."""
import os
import zipfile
import zlib

from toolcase import ToolCase, main, read, run, write

SAMPLE = {
    "tree/a.txt": "alpha\n" * 100,
    "tree/sub/b.bin": bytes(range(256)) * 300,
    "tree/sub/empty": "",
    "single.txt": "single\n",
}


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

    def test_zip_from_relative_paths(self):
        self.assertOk(run("zip", "rel.zip", "tree", "single.txt", cwd=self.source))
        with zipfile.ZipFile(os.path.join(self.source, "rel.zip")) as archive:
            self.assertEqual({i.filename for i in archive.infolist() if not i.is_dir()}, set(SAMPLE))

    def test_unzip_gives_back_the_tree(self):
        self.zip_sample()
        result = run("unzip", self.archive, "-d", self.path("into", "here"))
        self.assertOk(result)
        self.assertEqual(result.stdout, "%s: 4 files extracted to %s\n" % (self.archive, self.path("into", "here")))
        os.remove(os.path.join(self.source, "tree", ".hidden"))
        self.assertSameTree(self.source, self.path("into", "here"))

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

    def test_refusals(self):
        write(self.path("text.txt"), "not an archive")
        cases = [
            (["zip", self.archive, self.path("missing")], "missing not found"),
            (["zip", self.path("no", "such", "dir", "a.zip"), os.path.join(self.source, "single.txt")],
             "cannot create"),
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
