#!/usr/bin/env bash
# `norb unzip` against Info-ZIP `unzip` on archives of many small entries, in one run:
# 5,000 and 10,000 generated files, and /usr/include zipped by Info-ZIP `zip -r`. Prints
# the seconds of each and the ratio (norb time / Info-ZIP time, lower is better); the two
# outputs are compared with each other.
#   bench/compare/unzip_entries.sh [folder for the files (default: $TMPDIR or /tmp)]
# Goal: every ratio <= 2 (the cost per entry is one step, not a walk from the first).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NORB_BUILD_ROOT:-$root/build-compare}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORB_BUILD_TESTS=OFF \
    -DNORB_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j4 --target norb_tool >/dev/null
norb=$build/tools/norb

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/norb_unzip_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Small text files, fifty to a folder.
make_tree() {  # folder, count
    python3 - "$1" "$2" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i % 50))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.txt" % i), "w") as f:
        f.write(("entry %d\n" % i) * (1 + i % 40))
PY
}

seconds_of() {  # command...
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc
}

compare() {  # label, source folder (its parent holds it)
    local label=$1 source=$2
    local archive=$work/$label.zip
    # Exit code 18: some files could not be read (links that lead nowhere); they are left out.
    (cd "$(dirname "$source")" && zip -q -r "$archive" "$(basename "$source")" 2>/dev/null) || [ $? -eq 18 ]
    local entries norb_s info_s
    entries=$(unzip -Z1 "$archive" | wc -l)
    norb_s=$(seconds_of "$norb" unzip "$archive" -d "$work/$label.norb")
    info_s=$(seconds_of unzip -q "$archive" -d "$work/$label.infozip")
    diff -r "$work/$label.norb" "$work/$label.infozip" >/dev/null
    python3 - "$label" "$entries" "$norb_s" "$info_s" <<'PY'
import sys
label, entries, n, i = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
print(f"{label:<12} {entries:>6} entries  norb {n:6.2f} s  Info-ZIP {i:6.2f} s  ratio {n / i:.2f}")
PY
}

make_tree "$work/files5000" 5000
make_tree "$work/files10000" 10000
compare files5000 "$work/files5000"
compare files10000 "$work/files10000"
compare include /usr/include
