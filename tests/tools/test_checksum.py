"""norb sum and norb hexdump."""
import hashlib
import zlib

from toolcase import WINDOWS, ToolCase, main, read, run, write

# The catalogue's check values: the CRC of the nine characters "123456789".
CRC16_CHECKS = {
    "CRC-16/USB": "b4c8", "CRC-16/MODBUS": "4b37", "CRC-16/DDS-110": "9ecf", "CRC-16/CCITT-FALSE": "29b1",
    "CRC-16/RIELLO": "63d0", "CRC-16/CDMA2000": "4c06", "CRC-16/DECT-R": "007e", "CRC-16/DECT-X": "007f",
    "CRC-16/DNP": "ea82", "CRC-16/EN-13757": "c2b7", "CRC-16/T10-DIF": "d0db", "CRC-16/TELEDISK": "0fb3",
}


class SumTest(ToolCase):
    def setUp(self):
        super().setUp()
        self.check = self.path("check.txt")
        write(self.check, "123456789")
        self.big = self.path("big.bin")
        # Larger than one read piece, not a multiple of it.
        write(self.big, bytes((i * 7 + i // 251) & 0xFF for i in range(3 * 1048576 + 17)))
        self.empty = self.path("empty")
        write(self.empty, b"")

    def test_md5_is_the_default_and_matches_hashlib(self):
        for args in ([], ["--md5"]):
            result = run("sum", *args, self.check, self.big, self.empty)
            self.assertOk(result)
            self.assertEqual(result.stdout.splitlines(), [
                "%s  %s" % (hashlib.md5(read(p)).hexdigest(), p) for p in (self.check, self.big, self.empty)])

    def test_crc32_is_the_zip_crc(self):
        result = run("sum", "--crc32", self.check, self.big)
        self.assertOk(result)
        self.assertEqual(result.stdout.splitlines(), [
            "cbf43926  " + self.check, "%08x  %s" % (zlib.crc32(read(self.big)), self.big)])

    def test_crc16_presets_by_catalogue_name(self):
        for name, check in CRC16_CHECKS.items():
            for spelling in (name, name.split("/")[1].lower()):
                with self.subTest(preset=spelling):
                    result = run("sum", "--crc16", spelling, self.check)
                    self.assertOk(result)
                    self.assertEqual(result.stdout, "%s  %s\n" % (check, self.check))

    def test_unknown_preset(self):
        self.assertFails(run("sum", "--crc16", "CRC-16/NOPE", self.check), "unknown CRC-16 preset .*MODBUS")

    def test_unreadable_files_are_reported_and_the_rest_summed(self):
        missing = self.path("missing")
        result = run("sum", self.check, missing, self.path())
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "%s  %s\n" % (hashlib.md5(b"123456789").hexdigest(), self.check))
        self.assertEqual(result.stderr.splitlines(), [
            "norb: cannot read %s: No such file or directory" % missing,
            # The Windows C runtime refuses a folder as a file it may not open.
            "norb: cannot read %s: %s" % (self.path(), "Permission denied" if WINDOWS else "Is a directory")])


class HexdumpTest(ToolCase):
    def test_lines_of_offset_hex_and_text(self):
        path = self.path("data")
        write(path, b"Hello, norb!\x00\x01\xff\x7f" + b"z" * 3)
        result = run("hexdump", path, "--width", "8")
        self.assertOk(result)
        self.assertEqual(result.stdout.splitlines(), [
            "00000000  48 65 6c 6c 6f 2c 20 6e  |Hello, n|",
            "00000008  6f 72 62 21 00 01 ff 7f  |orb!....|",
            "00000010  7a 7a 7a                 |zzz|",
        ])

    def test_default_width_is_16(self):
        path = self.path("data")
        write(path, bytes(range(40)))
        lines = run("hexdump", path).stdout.splitlines()
        self.assertEqual(len(lines), 3)
        self.assertTrue(lines[1].startswith("00000010  10 11 12"))

    def test_empty_file_prints_nothing(self):
        path = self.path("empty")
        write(path, b"")
        result = run("hexdump", path)
        self.assertOk(result)
        self.assertEqual(result.stdout, "")

    def test_missing_file(self):
        self.assertFails(run("hexdump", self.path("missing")), "cannot read .*No such file")


if __name__ == "__main__":
    main()
