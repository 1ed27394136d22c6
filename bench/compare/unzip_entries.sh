#!/usr/bin/env bash
# `norb unzip` against Info-ZIP `unzip` on archives of many small entries, in turns for
# several rounds: 5,000 and 10,000 generated files, and /usr/include zipped by Info-ZIP
# `zip -r`. Prints entries per second and the ratio; the first outputs of the two
# extractors are compared with each other.
#   bench/compare/unzip_entries.sh [folder for the files (default: $TMPDIR or /tmp)]
#                                  [rounds (default 5, or NORB_COMPARE_ROUNDS)]
# Goal: every ratio >= 0.5 (the cost per entry is one step, not a walk from the first).
set -euo pipefail
# shellcheck source=bench/compare/common.sh
source "$(dirname "$0")/common.sh"
rounds=${2:-$rounds}
build_norb norb_tool
norb=$build/tools/norb

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/norb_unzip_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
start_samples "$work"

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

declare -A entries
archive_of() {  # label, source folder (its parent holds it)
    local archive=$work/$1.zip
    # Exit code 18: some files could not be read (links that lead nowhere); they are left out.
    (cd "$(dirname "$2")" && zip -q -r "$archive" "$(basename "$2")" 2>/dev/null) || [ $? -eq 18 ]
    entries[$1]=$(unzip -Z1 "$archive" | wc -l)
}
# The first output of each extractor is kept for the comparison at the end.
extracted() {  # label, extractor, seconds
    sample "$1/$2" "$(echo "${entries[$1]} / $3" | bc -l)"
    if [ -e "$work/$1.kept.$2" ]; then rm -rf "$work/$1.out"; else mv "$work/$1.out" "$work/$1.kept.$2"; fi
}
norb_unzip() { extracted "$1" norb "$(seconds_of "$norb" unzip "$work/$1.zip" -d "$work/$1.out")"; }
infozip_unzip() { extracted "$1" unzip "$(seconds_of unzip -q "$work/$1.zip" -d "$work/$1.out")"; }

make_tree "$work/files5000" 5000
make_tree "$work/files10000" 10000
archive_of files5000 "$work/files5000"
archive_of files10000 "$work/files10000"
archive_of include /usr/include
labels=(files5000 files10000 include)
jobs=()
for label in "${labels[@]}"; do jobs+=("norb_unzip $label" "infozip_unzip $label"); done
run_rounds "${jobs[@]}"
for label in "${labels[@]}"; do
    diff -r "$work/$label.kept.norb" "$work/$label.kept.unzip" >/dev/null ||
        { echo "$label: the two extractions differ" >&2; exit 1; }
    row "unzip $label, ${entries[$label]} entries" entries/s '>=0.5' "$label/norb" "$label/unzip"
done
