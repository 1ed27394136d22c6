#!/usr/bin/env bash
# CZipper::AddFolderToZip and CUnzipper::UnzipTo against Info-ZIP zip -r and unzip (both
# at deflate level 6) on the same ~200 MiB folder of mixed files, in one run; prints the
# times, the ratios (norb time / Info-ZIP time, lower is better) and the archive sizes.
#   bench/compare/zip.sh [folder for the files (default: $TMPDIR or /tmp)]
# Goals: both ratios <= 1.0, norb's archive at most 2% larger.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NORB_BUILD_ROOT:-$root/build-compare}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORB_BUILD_TESTS=OFF \
    -DNORB_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j8 --target norb >/dev/null
${CXX:-g++} -std=c++17 -O2 -I"$root/include" "$root/bench/compare/zip.cpp" \
    -L"$build" -Wl,-rpath,"$build" -lnorb -o "$build/compare_zip"

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/norb_zip_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Text, random bytes, repeated blocks and many small files: about 200 MiB.
python3 - "$work/data" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10))) for _ in range(5000)]
def text(n):
    out, size = [], 0
    while size < n:
        line = ' '.join(rng.choice(words) for _ in range(rng.randint(5, 15))) + '\n'
        out.append(line); size += len(line)
    return ''.join(out).encode()[:n]
def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f: f.write(data)
for i in range(30): put(f'{root}/text/t{i:02}.txt', text(2 << 20))
for i in range(5): put(f'{root}/random/r{i}.bin', rng.randbytes(10 << 20))
for i in range(2):
    block = rng.randbytes(4096)
    put(f'{root}/repeated/p{i}.dat', block * (25 << 8))
for i in range(4000):
    n = rng.randint(1 << 10, 16 << 10)
    put(f'{root}/small/d{i % 40:02}/f{i:04}.' + ('txt' if i % 3 else 'bin'),
        text(n) if i % 3 else rng.randbytes(n // 4) * 4)
PY
cat $(find "$work/data" -type f) >/dev/null   # both runs start from a warm cache
echo "input: $(du -sm "$work/data" | cut -f1) MiB in $(find "$work/data" -type f | wc -l) files"

read -r norb_zip norb_unzip < <("$build/compare_zip" "$work/data" "$work/norb.zip" "$work/norb_out")
t0=$(date +%s.%N)
(cd "$work" && zip -q -6 -r infozip.zip data)
t1=$(date +%s.%N)
unzip -q "$work/infozip.zip" -d "$work/infozip_out"
t2=$(date +%s.%N)
diff -r "$work/data" "$work/norb_out/data" >/dev/null && diff -r "$work/data" "$work/infozip_out/data" >/dev/null
python3 - "$norb_zip" "$norb_unzip" "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)" \
    "$(stat -c %s "$work/norb.zip")" "$(stat -c %s "$work/infozip.zip")" <<'PY'
import sys
nz, nu, iz, iu, ns, is_ = map(float, sys.argv[1:])
print(f"zip:   norb {nz:.2f} s  Info-ZIP {iz:.2f} s  ratio {nz / iz:.2f}")
print(f"unzip: norb {nu:.2f} s  Info-ZIP {iu:.2f} s  ratio {nu / iu:.2f}")
print(f"size:  norb {ns / 2**20:.2f} MiB  Info-ZIP {is_ / 2**20:.2f} MiB  ratio {ns / is_:.4f}")
PY
