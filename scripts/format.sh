#!/usr/bin/env bash
# Formats the C++ files that git tracks with clang-format and the tree's
# .clang-format.
#   scripts/format.sh            rewrite the files in place
#   scripts/format.sh --check    change nothing; list the files that are not
#                                formatted and fail if there is one (for CI)
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format)}
mode=${1:-}
case "$mode" in
    "" | --check) ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "$mode" = --check ]; then
    unformatted=()
    for f in "${files[@]}"; do
        "$clang_format" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
    done
    if [ ${#unformatted[@]} -gt 0 ]; then
        printf '%s\n' "${unformatted[@]}"
        echo "format: ${#unformatted[@]} of ${#files[@]} files are not formatted (scripts/format.sh formats them)" >&2
        exit 1
    fi
    echo "format: all ${#files[@]} files are formatted"
else
    # clang-format 14 settles a braced list with a trailing comment inside only
    # on a second pass; a third changes nothing.
    for pass in 1 2; do
        printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P 4 "$clang_format" --style=file -i
    done
fi
