#!/usr/bin/env bash
# Generates norb's API documentation (HTML) with Doxygen from the comments in
# include/norb/*.h and the pages in docs/; fails on any Doxygen warning.
#   scripts/docs.sh [output folder]    (default: build-docs)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

out=${1:-build-docs}
mkdir -p "$out"
NORB_DOCS_OUT=$(cd "$out" && pwd)
NORB_VERSION=$(sed -nE 's/^project\(norb VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
export NORB_DOCS_OUT NORB_VERSION
rm -rf "$NORB_DOCS_OUT/html"
doxygen docs/Doxyfile 2>"$NORB_DOCS_OUT/warnings.log"
if [ -s "$NORB_DOCS_OUT/warnings.log" ]; then
    cat "$NORB_DOCS_OUT/warnings.log" >&2
    echo "docs: Doxygen warnings above" >&2
    exit 1
fi
echo "docs: $NORB_DOCS_OUT/html/index.html"
