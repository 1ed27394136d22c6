"""norb gif and norb heatmap, read back with Pillow."""
import os
import struct

from PIL import Image

from toolcase import ToolCase, main, read, run, write

COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255)]


def tiny_frames_gif(path, width, height, frames):
    """A GIF of a width x height screen whose frames are each one pixel: a few bytes per frame."""
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff")
    for _ in range(frames):
        # A 1x1 image at the corner; LZW of index 0 with 2-bit codes: clear, 0, end.
        out += b"," + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00"
    out += b";"
    write(path, bytes(out))


class GifTest(ToolCase):
    def make_gif(self, path):
        frames = [Image.new("RGB", (20, 10), colour) for colour in COLOURS]
        # The last frame covers only the left half: the right half keeps frame 2.
        frames[2] = frames[1].copy()
        frames[2].paste((0, 0, 255), (0, 0, 10, 10))
        frames[0].save(path, save_all=True, append_images=frames[1:], duration=[100, 250, 400], loop=0)

    def test_every_frame_as_bmp_with_its_delay(self):
        gif = self.path("anim.gif")
        self.make_gif(gif)
        out = self.path("frames")
        result = run("gif", gif, out)
        self.assertOk(result)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "%s: 20 x 10, 3 frames" % gif)
        self.assertEqual(lines[-1], "total 750 ms")
        for index, delay in enumerate([100, 250, 400]):
            path = os.path.join(out, "frame_%04d.bmp" % index)
            self.assertEqual(lines[1 + index], "%s  delay %d ms" % (path, delay))
            with Image.open(path) as image:
                self.assertEqual(image.size, (20, 10))
                rgb = image.convert("RGB")
                left, right = rgb.getpixel((2, 5)), rgb.getpixel((17, 5))
            self.assertEqual(left, COLOURS[index])
            self.assertEqual(right, COLOURS[min(index, 1)])

    def test_existing_frames_are_replaced_only_with_overwrite(self):
        gif = self.path("anim.gif")
        self.make_gif(gif)
        out = self.path("frames")
        second = os.path.join(out, "frame_0001.bmp")
        write(second, "mine")
        self.assertFails(run("gif", gif, out), r"frame_0001\.bmp already exists \(--overwrite replaces it\)$")
        self.assertEqual(sorted(os.listdir(out)), ["frame_0001.bmp"])  # nothing written before the refusal
        self.assertEqual(read(second), b"mine")
        self.assertOk(run("gif", gif, out, "--overwrite"))
        with Image.open(second) as image:
            self.assertEqual(image.convert("RGB").getpixel((2, 5)), COLOURS[1])

    def test_output_is_bounded(self):
        # 20 frames of a 4096 x 4096 screen would write 1.25 GiB from a few hundred bytes.
        gif = self.path("huge.gif")
        tiny_frames_gif(gif, 4096, 4096, 20)
        out = self.path("frames")
        self.assertFails(run("gif", gif, out),
                         r"huge\.gif would make 20 frames of 4096 x 4096, 1\.3 GiB in all: more than --max-output "
                         r"1\.0 GiB$")
        self.assertFalse(os.path.exists(out))
        self.assertFails(run("gif", gif, out, "--max-output", "64M"), "more than --max-output 64.0 MiB$")
        small = self.path("small.gif")
        tiny_frames_gif(small, 64, 64, 3)
        self.assertOk(run("gif", small, out, "--max-output", "50K"))
        self.assertEqual(len(os.listdir(out)), 3)

    def test_refusals(self):
        write(self.path("text.gif"), "GIF? no")
        self.assertFails(run("gif", self.path("missing.gif"), self.path("o")), "cannot read")
        self.assertFails(run("gif", self.path("text.gif"), self.path("o")), "is not a GIF image")

    def test_unwritable_folder_says_why(self):
        gif = self.path("anim.gif")
        self.make_gif(gif)
        write(self.path("file"), "a file, not a folder")
        # The system's own words follow the path.
        self.assertFails(run("gif", gif, self.path("file", "frames")), r"cannot create folder .*frames: \w.*$")


class HeatmapTest(ToolCase):
    def test_values_become_colours(self):
        csv = self.path("values.csv")
        write(csv, "0, 50, 100\n100; 50 0\n\n")
        out = self.path("heat.bmp")
        result = run("heatmap", csv, out, "--cell", "3")
        self.assertOk(result)
        self.assertEqual(result.stdout, "%s: 9 x 6, values 0 to 100\n" % out)
        with Image.open(out) as image:
            self.assertEqual(image.size, (9, 6))
            rgb = image.convert("RGB")
            coldest, hottest = rgb.getpixel((0, 0)), rgb.getpixel((8, 0))
            self.assertEqual(coldest, (0x75, 0x65, 0xE8))  # entry 0 of the colour table
            self.assertEqual(hottest, (255, 0, 0))
            self.assertEqual(rgb.getpixel((0, 5)), hottest)
            self.assertEqual(rgb.getpixel((8, 5)), coldest)

    def test_existing_output_is_replaced_only_with_overwrite(self):
        csv = self.path("values.csv")
        write(csv, "1,2\n")
        out = self.path("heat.bmp")
        write(out, "mine")
        self.assertFails(run("heatmap", csv, out), r"heat\.bmp already exists \(--overwrite replaces it\)$")
        self.assertEqual(read(out), b"mine")
        self.assertOk(run("heatmap", csv, out, "--overwrite"))
        with Image.open(out) as image:
            self.assertEqual(image.size, (2, 1))

    def test_fixed_range_clamps(self):
        csv = self.path("values.csv")
        write(csv, "-5,500\n")
        self.assertOk(run("heatmap", csv, self.path("h.bmp"), "--min", "0", "--max", "10"))
        with Image.open(self.path("h.bmp")) as image:
            self.assertEqual(image.convert("RGB").getpixel((1, 0)), (255, 0, 0))

    def test_refusals(self):
        write(self.path("ragged.csv"), "1,2,3\n4,5\n")
        write(self.path("word.csv"), "1,two\n")
        write(self.path("blank.csv"), "\n\n")
        write(self.path("ok.csv"), "1,2\n")
        cases = [
            (["heatmap", self.path("missing.csv"), self.path("o.bmp")], "cannot read"),
            (["heatmap", self.path("ragged.csv"), self.path("o.bmp")], "ragged.csv:2: 2 values where"),
            (["heatmap", self.path("word.csv"), self.path("o.bmp")], "word.csv:1: 'two' is not a number"),
            (["heatmap", self.path("blank.csv"), self.path("o.bmp")], "holds no values"),
            (["heatmap", self.path("ok.csv"), self.path("o.bmp"), "--min", "5", "--max", "5"], "--max must exceed"),
            (["heatmap", self.path("ok.csv"), self.path("no", "dir", "o.bmp")], r"cannot write .*o\.bmp: \w.*$"),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), pattern)


if __name__ == "__main__":
    main()
