"""Test helper: makes GIF files with Pillow and ImageMagick, and decodes BMP
and GIF files with Pillow and ImageMagick into raw RGBA for the C++ tests.

  image_tool.py make-gifs DIR CONVERT   writes the GIFs, prints their names
  image_tool.py gif-frames FILE OUT     Pillow's composed frames, RGBA, one after another;
                                        prints "width height frames"
  image_tool.py bmp FILE OUT CONVERT    Pillow's then ImageMagick's RGBA of a BMP;
                                        prints "width height"
"""
import os
import subprocess
import sys

from PIL import Image, ImageDraw, ImageSequence

W, H = 40, 30


def palette_frame(colours, draw):
    """A P-mode frame of the screen size with the given palette colours."""
    im = Image.new("P", (W, H), 0)
    flat = [c for rgb in colours for c in rgb]
    im.putpalette(flat + [0] * (768 - len(flat)))
    draw(ImageDraw.Draw(im))
    return im


BASE = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 255, 255), (9, 99, 199)]


def boxes(i):
    """Frame i of an animation: a background and two moving rectangles."""
    def draw(d):
        d.rectangle([0, 0, W - 1, H - 1], fill=6 if i == 0 else 0)
        d.rectangle([2 + 3 * i, 2, 12 + 3 * i, 10 + i], fill=1 + i % 4)
        d.rectangle([20, 5 + 2 * i, 30, 12 + 2 * i], fill=5)
    return draw


def save(path, frames, **kw):
    frames[0].save(path, save_all=True, append_images=frames[1:], loop=0, **kw)


def make_gifs(folder, convert):
    names = []

    def out(name):
        names.append(name)
        return os.path.join(folder, name)

    # One still picture, not interlaced, and its interlaced twin.
    still = palette_frame(BASE, boxes(1))
    still.save(out("still.gif"), interlace=False)
    still.save(out("still_interlaced.gif"), interlace=True)

    # Animations with each disposal method. The background of frame 0 fills
    # the screen; later frames are cropped by Pillow to what changed.
    frames = [palette_frame(BASE, boxes(i)) for i in range(4)]
    for disposal in ([0, 0, 0, 0], [1, 1, 1, 1], [1, 2, 2, 2], [1, 3, 1, 3]):
        name = "dispose_" + "".join(map(str, disposal)) + ".gif"
        save(out(name), frames, disposal=disposal, duration=[50, 70, 90, 110], optimize=False, interlace=False)

    # Transparency over kept and over cleared frames.
    tframes = [palette_frame(BASE, boxes(i)) for i in range(4)]
    for disposal in ([1, 1, 1, 1], [1, 2, 2, 2], [1, 3, 1, 3]):
        name = "transparent_" + "".join(map(str, disposal)) + ".gif"
        save(out(name), tframes, disposal=disposal, transparency=0, duration=60, optimize=False)

    # Local colour tables: every frame has its own palette.
    local = [palette_frame([(40 * i, 255 - 40 * i, 17 * i)] + BASE[1:], boxes(i)) for i in range(3)]
    save(out("local_tables.gif"), local, duration=40, optimize=False)

    # ImageMagick: frames smaller than the screen at offsets, interlaced,
    # disposal previous and background, a transparent colour.
    def magick(name, *args):
        subprocess.run([convert, *args, out(name)], check=True)

    # +map gives every frame the one global colour table. Frame 0 is kept
    # (disposal none) so that disposal previous has a picture to go back to.
    magick("im_small_frames.gif", "-dispose", "none", "-size", "40x30", "xc:navy", "(", "-size", "10x8", "xc:red", "-repage", "+3+4", ")",
           "-dispose", "previous", "(", "-size", "12x6", "xc:lime", "-repage", "+20+15", ")",
           "-dispose", "none", "(", "-size", "6x6", "xc:yellow", "-repage", "+30+2", ")",
           "-set", "delay", "7", "+map", "-loop", "0")
    magick("im_background.gif", "-size", "40x30", "xc:white",
           "-dispose", "background", "(", "-size", "10x10", "xc:blue", "-repage", "+5+5", ")",
           "(", "-size", "10x10", "xc:red", "-repage", "+25+10", ")", "+map", "-loop", "0")
    magick("im_interlaced.gif", "-size", "40x30", "gradient:red-blue", "(", "-size", "40x30",
           "plasma:fractal", "-seed", "3", "-colors", "64", ")", "-interlace", "GIF", "-loop", "0")
    magick("im_transparent.gif", "-size", "40x30", "xc:none", "-fill", "red", "-draw", "circle 20,15 20,5",
           "-dispose", "background", "(", "-size", "40x30", "xc:none", "-fill", "lime",
           "-draw", "rectangle 5,5 15,25", ")", "-loop", "0")
    print("\n".join(names))


def gif_frames(path, out):
    im = Image.open(path)
    count = 0
    with open(out, "wb") as f:
        for frame in ImageSequence.Iterator(im):
            f.write(frame.convert("RGBA").tobytes())
            count += 1
    print(im.size[0], im.size[1], count)


def bmp(path, out, convert):
    im = Image.open(path)
    im.load()
    pil = im.convert("RGBA").tobytes()
    magick = subprocess.run([convert, path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    with open(out, "wb") as f:
        f.write(pil)
        f.write(magick)
    print(im.size[0], im.size[1])


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "make-gifs":
        make_gifs(sys.argv[2], sys.argv[3])
    elif cmd == "gif-frames":
        gif_frames(sys.argv[2], sys.argv[3])
    elif cmd == "bmp":
        bmp(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown command " + cmd)
