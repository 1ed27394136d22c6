#!/usr/bin/env bash
# CZipper on one thread and on N threads beside 7-Zip (7zz a -tzip -mx5 -mmt=N) and
# Info-ZIP (zip -6), run in turns on the same folder so that the machine's load falls on
# all alike; prints the best and median seconds of each and the archive sizes.
#   bench/archive/zip_threads.sh [folder to zip (default: bench/compare/zip.sh's ~200 MiB set)]
# Environment: THREADS (default: the cores), ROUNDS (default 5).
# Goals: N threads at least twice as fast as the faster peer, one thread no slower than
# Info-ZIP, the archive no larger than Info-ZIP's.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NORB_BUILD_ROOT:-$root/build-compare}
threads=${THREADS:-$(nproc)}
rounds=${ROUNDS:-5}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORB_BUILD_TESTS=OFF \
    -DNORB_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j4 --target norb >/dev/null
${CXX:-g++} -std=c++17 -O2 -I"$root/include" "$root/bench/archive/zip_threads.cpp" \
    -L"$build" -Wl,-rpath,"$build" -lnorb -o "$build/zip_threads"

work=$(mktemp -d "${TMPDIR:-/tmp}/norb_zip_threads.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ $# -ge 1 ]; then
    data=$(cd "$1" && pwd)
else
    data=$work/data
    # The set of bench/compare/zip.sh: text, random bytes, repeated blocks, small files.
    python3 - "$data" <<'PY'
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
fi
cat $(find "$data" -type f) >/dev/null 2>&1 || true   # every run starts from a warm cache
echo "input: $(du -sm "$data" | cut -f1) MiB in $(find "$data" -type f | wc -l) files, $threads threads, $rounds rounds"

parent=$(dirname "$data")
name=$(basename "$data")
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
declare -A times sizes
for ((r = 0; r < rounds; ++r)); do
    rm -f "$work"/*.zip
    times[norb1]+=" $("$build/zip_threads" "$data" "$work/norb1.zip" 1)"
    times[norbN]+=" $("$build/zip_threads" "$data" "$work/norbN.zip" "$threads")"
    times[7zz]+=" $(cd "$parent" && seconds 7zz a -tzip -mx5 -mmt="$threads" "$work/7zz.zip" "$name")"
    times[infozip]+=" $(cd "$parent" && seconds zip -q -6 -r "$work/infozip.zip" "$name")"
done
for k in norb1 norbN 7zz infozip; do sizes[$k]=$(stat -c %s "$work/$k.zip"); done
unzip -tq "$work/norbN.zip" >/dev/null
python3 - "$threads" "${times[norb1]}" "${times[norbN]}" "${times[7zz]}" "${times[infozip]}" \
    "${sizes[norb1]}" "${sizes[norbN]}" "${sizes[7zz]}" "${sizes[infozip]}" <<'PY'
import statistics, sys
n = sys.argv[1]
labels = ['norb 1 thread', f'norb {n} threads', f'7zz -mmt={n}', 'zip -6']
runs = [list(map(float, t.split())) for t in sys.argv[2:6]]
sizes = list(map(int, sys.argv[6:10]))
for label, t, s in zip(labels, runs, sizes):
    print(f"{label:18} best {min(t):6.2f} s  median {statistics.median(t):6.2f} s  {s / 1e6:7.2f} MB")
best = [min(t) for t in runs]
print(f"norb {n} threads vs the faster peer: {min(best[2], best[3]) / best[1]:.2f}x as fast; "
      f"1 thread vs zip -6: {best[3] / best[0]:.2f}x; size vs zip -6: {sizes[1] / sizes[3]:.4f}")
PY
