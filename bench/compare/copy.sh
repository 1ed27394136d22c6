#!/usr/bin/env bash
# CopyFileWithCallback against cp and IsFileDataEqual against cmp on the same 1 GiB file
# in one run; prints times, throughputs and ratios (norb time / tool time, lower is better).
#   bench/compare/copy.sh [folder for the files (default: $TMPDIR or /tmp)] [rounds (default 7)]
# Goal: copy ratio <= 1.10.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NORB_BUILD_ROOT:-$root/build-compare}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORB_BUILD_TESTS=OFF \
    -DNORB_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j8 --target norb >/dev/null
${CXX:-g++} -std=c++17 -O2 -I"$root/include" "$root/bench/compare/copy.cpp" \
    -L"$build" -Wl,-rpath,"$build" -lnorb -o "$build/compare_copy"
"$build/compare_copy" "${1:-${TMPDIR:-/tmp}}" "${2:-7}"
