#!/usr/bin/env bash
# CZipper::AddFolderToZip and CUnzipper::UnzipTo (the library's default thread count)
# against 7-Zip (`7zz a -tzip -mx5`, `7zz x`) and Info-ZIP (`zip -6`, `unzip`) on two
# folders, in turns for several rounds:
#   synthetic  ~200 MiB of text, random bytes, repeated blocks and 4,000 small files;
#   real tree  a copy of /usr/include and shared libraries, ~240 MiB in ~8,900 files.
# Both are made once and kept in NORB_COMPARE_DATA (default $TMPDIR/norb_compare_data).
# The zips run on every core (7zz -mmt=N, N = the machine's cores) and, on the synthetic
# folder, on one core (norb, 7zz -mmt=1 and zip -6 all pinned to the same core with
# taskset). Every extractor unpacks the same Info-ZIP archive; every output is compared
# with its source once. Prints MB/s of input (10^6 bytes per second) and archive sizes
# in MB.
#   bench/compare/zip.sh [rounds (default 5, or NORB_COMPARE_ROUNDS)]
# Goals: zip on N cores >= 2x the faster peer, synthetic archive <= 1.0x Info-ZIP's,
# one core >= 1.0x Info-ZIP; unzip >= 3x the faster peer.
set -euo pipefail
# shellcheck source=bench/compare/common.sh
source "$(dirname "$0")/common.sh"
rounds=${1:-$rounds}
cores=$(nproc)
one_core=$((cores - 1))
data=${NORB_COMPARE_DATA:-${TMPDIR:-/tmp}/norb_compare_data}
build_norb norb
compile_compare zip

# Text, random bytes, repeated blocks and many small files: about 200 MiB.
make_synthetic() {  # folder
    python3 - "$1" <<'PY'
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
}

# /usr/include, then the machine's shared libraries by name until about 240 MiB. Only
# what every archiver stores alike: regular files (links to files as their contents),
# no hidden names, no links to folders.
make_real_tree() {  # folder
    python3 - "$1" <<'PY'
import os, shutil, sys
root, limit = sys.argv[1], 240 << 20
total = 0
def copy(source, target):
    global total
    try:
        shutil.copyfile(source, target)
    except OSError:
        return
    total += os.path.getsize(target)
for folder, subfolders, files in os.walk('/usr/include'):
    subfolders[:] = sorted(d for d in subfolders if not d.startswith('.') and not os.path.islink(os.path.join(folder, d)))
    target = os.path.join(root, 'include', os.path.relpath(folder, '/usr/include'))
    os.makedirs(target, exist_ok=True)
    for name in sorted(files):
        path = os.path.join(folder, name)
        if not name.startswith('.') and os.path.isfile(path):
            copy(path, os.path.join(target, name))
libs = '/usr/lib/x86_64-linux-gnu'
os.makedirs(os.path.join(root, 'lib'), exist_ok=True)
for name in sorted(os.listdir(libs)):
    path = os.path.join(libs, name)
    if '.so' in name and not os.path.islink(path) and os.path.isfile(path) \
            and total + os.path.getsize(path) <= limit:
        copy(path, os.path.join(root, 'lib', name))
PY
}

# A data set is made once; the mark after it says that it is complete.
data_set() {  # name, maker
    if [ ! -e "$data/$1.made" ]; then
        rm -rf "${data:?}/$1"
        mkdir -p "$data/$1"
        "$2" "$data/$1"
        touch "$data/$1.made"
    fi
}
data_set synthetic make_synthetic
data_set realtree make_real_tree

work=$(mktemp -d "${TMPDIR:-/tmp}/norb_zip_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
start_samples "$work"

declare -A input_bytes checked
for set in synthetic realtree; do
    input_bytes[$set]=$(bytes_below "$data/$set")
    find "$data/$set" -type f -exec cat {} + >/dev/null   # every run starts from a warm cache
    echo "$set: $((input_bytes[$set] >> 20)) MiB in $(find "$data/$set" -type f | wc -l) files"
    # The one archive every extractor unpacks.
    (cd "$data" && zip -q -6 -r "$work/$set.zip" "$set")
done

# One zip: its speed and the archive's size, then the archive goes.
zipped() {  # set, label, archive, seconds
    sample "$1 zip/$2" "$(per_second "${input_bytes[$1]}" "$4")"
    sample "$1 size/$2" "$(echo "$(stat -c %s "$3") / 1000000" | bc -l)"
    rm -f "$3"
}
# One extraction: its speed; the first output of each extractor is compared with the source.
unzipped() {  # set, label, output folder, seconds
    sample "$1 unzip/$2" "$(per_second "${input_bytes[$1]}" "$4")"
    if [ -z "${checked[$1 $2]:-}" ]; then
        diff -r "$data/$1" "$3/$1" >/dev/null || { echo "$2: $3 differs from $1" >&2; return 1; }
        checked[$1 $2]=1
    fi
    rm -rf "$3"
}

# Runs a command on every core, or pinned to one ("one").
on_cores() {  # where, command...
    local where=$1
    shift
    if [ "$where" = one ]; then taskset -c "$one_core" "$@"; else "$@"; fi
}
where_label() { if [ "$1" = one ]; then echo " (one core)"; fi; }

norb_zip() {  # set, where
    local archive=$work/$1.norb.zip
    zipped "$1" "norb$(where_label "$2")" "$archive" \
        "$(on_cores "$2" "$build/compare_zip" zip "$data/$1" "$archive")"
}
sevenzip_zip() {  # set, where, threads
    local archive=$work/$1.7zz.zip
    zipped "$1" "7zz -mmt=$3$(where_label "$2")" "$archive" \
        "$(cd "$data" && seconds_of on_cores "$2" 7zz a -tzip -mx5 -mmt="$3" -bso0 -bsp0 "$archive" "$1")"
}
infozip_zip() {  # set, where
    local archive=$work/$1.infozip.zip
    zipped "$1" "zip -6$(where_label "$2")" "$archive" \
        "$(cd "$data" && seconds_of on_cores "$2" zip -q -6 -r "$archive" "$1")"
}
norb_unzip() {  # set
    unzipped "$1" norb "$work/$1.norb" "$("$build/compare_zip" unzip "$work/$1.zip" "$work/$1.norb")"
}
sevenzip_unzip() {  # set
    unzipped "$1" "7zz x" "$work/$1.7zz" "$(seconds_of 7zz x -y -bso0 -bsp0 -o"$work/$1.7zz" "$work/$1.zip")"
}
infozip_unzip() {  # set
    unzipped "$1" unzip "$work/$1.unzip" "$(seconds_of unzip -q "$work/$1.zip" -d "$work/$1.unzip")"
}

run_rounds "norb_zip synthetic all" "sevenzip_zip synthetic all $cores" "infozip_zip synthetic all" \
    "norb_zip synthetic one" "sevenzip_zip synthetic one 1" "infozip_zip synthetic one" \
    "norb_unzip synthetic" "sevenzip_unzip synthetic" "infozip_unzip synthetic" \
    "norb_zip realtree all" "sevenzip_zip realtree all $cores" "infozip_zip realtree all" \
    "norb_unzip realtree" "sevenzip_unzip realtree" "infozip_unzip realtree"

synthetic="synthetic $((input_bytes[synthetic] >> 20)) MiB"
real="real tree $((input_bytes[realtree] >> 20)) MiB"
row "zip $synthetic, $cores cores" MB/s '>=2' "synthetic zip/norb" "synthetic zip/7zz -mmt=$cores" \
    "synthetic zip/zip -6"
row "zip $synthetic, archive size" MB '<=1.0' "synthetic size/norb" "synthetic size/zip -6"
row "zip $synthetic, one core" MB/s '>=1.0' "synthetic zip/norb (one core)" "synthetic zip/zip -6 (one core)"
row "zip $real, $cores cores" MB/s '>=2' "realtree zip/norb" "realtree zip/7zz -mmt=$cores" \
    "realtree zip/zip -6"
row "unzip $synthetic" MB/s '>=3' "synthetic unzip/norb" "synthetic unzip/7zz x" "synthetic unzip/unzip"
row "unzip $real" MB/s '>=3' "realtree unzip/norb" "realtree unzip/7zz x" "realtree unzip/unzip"
echo "every run, for reference:"
cut -f1 "$samples" | awk '!seen[$0]++' | while read -r key; do
    case $key in
        *" size/"*) unit=MB ;;
        *) unit=MB/s ;;
    esac
    python3 "$compare_dir/report.py" summary "$samples" "$unit" "$key"
done
