#!/usr/bin/env bash
# norb's MD5 against OpenSSL's (EVP) and norb's default CRC-32 against zlib's crc32, on the
# same 256 MiB buffer in one run; prints throughputs and ratios (norb / reference).
#   bench/compare/checksums.sh
# Goals: MD5 ratio >= 0.9, CRC-32 ratio >= 0.8.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NORB_BUILD_ROOT:-$root/build-compare}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORB_BUILD_TESTS=OFF \
    -DNORB_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j8 --target norb >/dev/null
${CXX:-g++} -std=c++17 -O2 -I"$root/include" "$root/bench/compare/checksums.cpp" \
    -L"$build" -Wl,-rpath,"$build" -lnorb -lcrypto -lz -o "$build/compare_checksums"
"$build/compare_checksums"
