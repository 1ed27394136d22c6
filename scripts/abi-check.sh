#!/usr/bin/env bash
# Compares the ABI of a built libnorb.so with the baseline kept in the tree
# (abi/libnorb.abi), so that a change of an exported class layout, a virtual slot
# or a function signature cannot slip in unnoticed. Only what include/norb/
# declares counts. Needs the shared Linux build of the default type,
# RelWithDebInfo (other types export other inline code), and abigail-tools
# (scripts/setup.sh installs it).
#   scripts/abi-check.sh BUILD_DIR            fails on any difference
#   scripts/abi-check.sh --update BUILD_DIR   writes the baseline from BUILD_DIR
set -euo pipefail

update=0
if [ "${1:-}" = "--update" ]; then
    update=1
    shift
fi
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: scripts/abi-check.sh [--update] BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
baseline=abi/libnorb.abi
suppressions=abi/standard_library.suppr

for tool in abidw abidiff; do
    if ! command -v "$tool" >/dev/null; then
        echo "abi-check: $tool is missing; scripts/setup.sh installs abigail-tools" >&2
        exit 2
    fi
done
lib=$build/libnorb.so
if [ ! -e "$lib" ]; then
    echo "abi-check: no $lib; the check needs the shared Linux build" >&2
    exit 2
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
if [ "$build_type" != RelWithDebInfo ]; then
    echo "abi-check: $build is a '$build_type' build; the baseline is of a RelWithDebInfo build" >&2
    exit 2
fi

# The representation leaves out everything that depends on where the tree and
# the build lie (locations, folders), so the same sources give the same file.
source_root=$(sed -n 's/^norb_SOURCE_DIR:STATIC=//p' "$build/CMakeCache.txt")
current=$build/libnorb.abi
abidw --headers-dir include/norb --exported-interfaces-only --drop-private-types --drop-undefined-syms \
    --no-show-locs --no-corpus-path --no-comp-dir-path --no-elf-needed --type-id-style hash \
    --out-file "$current" "$lib"
sed -i "s#path='$source_root/#path='#" "$current"

if [ "$update" -eq 1 ]; then
    mkdir -p "$(dirname "$baseline")"
    cp "$current" "$baseline"
    echo "abi-check: $baseline updated from $lib; commit it with the change"
    exit 0
fi
if [ ! -f "$baseline" ]; then
    echo "abi-check: no $baseline; make it with scripts/abi-check.sh --update $build" >&2
    exit 2
fi

# abidiff's result is a bit set: 1 and 2 for its own errors, 4 for any change,
# 8 for a change it knows breaks applications built against the baseline. It
# names a changed virtual slot or a resized parameter in its report without setting 8.
report=$build/libnorb.abidiff
status=0
abidiff --harmless --suppressions "$suppressions" "$baseline" "$current" >"$report" || status=$?
cat "$report"
if [ "$status" -eq 0 ]; then
    echo "abi-check: libnorb.so matches $baseline"
    exit 0
fi
if [ $((status & 3)) -ne 0 ]; then
    echo "abi-check: abidiff failed (status $status)" >&2
    exit 2
fi
if [ $((status & 8)) -ne 0 ] || grep -qE 'ABI incompatible|type size changed' "$report"; then
    echo "abi-check: INCOMPATIBLE change of norb's ABI (listed above): applications built against" \
        "the baseline would break. Undo it, or bump the major version in CMakeLists.txt (the SONAME)" \
        "and update the baseline in the same commit: scripts/abi-check.sh --update $build" >&2
else
    echo "abi-check: norb's ABI changed (listed above). If the change is meant, update the baseline in" \
        "the same commit: scripts/abi-check.sh --update $build. A changed layout, virtual slot or" \
        "signature of something applications already use breaks them: then bump the major version" \
        "in CMakeLists.txt (the SONAME) too." >&2
fi
exit 1
