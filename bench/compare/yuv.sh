#!/usr/bin/env bash
# norb's RGB888 <-> YUV420 converters against libyuv on the same 1920x1080
# frames, and CGifDecoder on a 100-frame animated GIF made with Pillow.
#   bench/compare/yuv.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${NORB_BUILD_ROOT:-build-bench}/compare
cmake -S . -B "$out/norb" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORB_BUILD_TESTS=OFF -DNORB_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$out/norb" -j 8 >/dev/null
g++ -std=c++17 -O2 -Iinclude bench/compare/yuv_compare.cpp -o "$out/yuv_compare" \
    -L"$out/norb" -Wl,-rpath,"$PWD/$out/norb" -lnorb -lyuv
# The Debian Python has Pillow; a python3 earlier on PATH may not.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" - "$out/anim.gif" <<'PY'
import sys
from PIL import Image, ImageDraw
frames = []
for i in range(100):
    im = Image.new("P", (480, 270))
    im.putpalette([(c * 37) % 256 for c in range(768)])
    d = ImageDraw.Draw(im)
    for k in range(40):
        d.rectangle([(i * 7 + k * 31) % 440, (k * 17 + i * 3) % 240, (i * 7 + k * 31) % 440 + 40,
                     (k * 17 + i * 3) % 240 + 30], fill=(i + k * 5) % 256)
    frames.append(im)
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=40, loop=0, optimize=False)
PY
"$out/yuv_compare" "$out/anim.gif"
