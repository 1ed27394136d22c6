#!/usr/bin/env bash
# norb's RGB888 <-> YUV420 converters against libyuv on the same 1920x1080 frames, in
# turns for several rounds, and CGifDecoder on a 100-frame animated GIF made with Pillow.
#   bench/compare/yuv.sh [rounds (default 5, or NORB_COMPARE_ROUNDS)]
# Goal: RGB888 -> YUV420 >= 1.0x libyuv.
set -euo pipefail
# shellcheck source=bench/compare/common.sh
source "$(dirname "$0")/common.sh"
rounds=${1:-$rounds}
build_norb norb
compile_compare yuv_compare -lyuv

work=$(mktemp -d "${TMPDIR:-/tmp}/norb_yuv_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
start_samples "$work"
# The Debian Python has Pillow; a python3 earlier on PATH may not.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" - "$work/anim.gif" <<'PY'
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
"$build/compare_yuv_compare" "$rounds" "$work/anim.gif" >>"$samples"
row "RGB888 -> YUV420 1080p" fps '>=1.0' "to yuv/norb RGB888ToYUV420" "to yuv/libyuv RGB24ToI420"
row "YUV420 -> RGB888 1080p" fps - "to rgb/norb YUV420ToRGB888" "to rgb/libyuv I420ToRGB24"
echo "GIF decoding, 480x270, 100 frames:"
python3 "$compare_dir/report.py" summary "$samples" "frames/s" "gif/norb CGifDecoder frames"
