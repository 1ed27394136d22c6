#!/usr/bin/env bash
# norb's CCRC32 against ISA-L's crc32_ieee (the default set's polynomial, not reflected;
# ISA-L's crc32_gzip_refl, libdeflate's and zlib's reflected crc32 for reference), and
# norb's MD5 against OpenSSL's EVP MD5, on one 256 MiB buffer in one process, the jobs
# taking turns for several rounds.
#   bench/compare/checksums.sh [rounds (default 5, or NORB_COMPARE_ROUNDS)]
# Goals: every CRC-32 set >= 0.8x ISA-L crc32_ieee; MD5 >= 0.95x OpenSSL.
set -euo pipefail
# shellcheck source=bench/compare/common.sh
source "$(dirname "$0")/common.sh"
rounds=${1:-$rounds}
build_norb norb
compile_compare checksums -lisal -ldeflate -lcrypto -lz

work=$(mktemp -d "${TMPDIR:-/tmp}/norb_checksums_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
start_samples "$work"
"$build/compare_checksums" "$rounds" >>"$samples"

# Every set of the engine, each against the same anchor.
# Every set of the engine, in the program's order, against the same anchor.
cut -f1 "$samples" | awk '/^crc\/norb / && !seen[$0]++' | while read -r key; do
    row "CRC-32 ${key#crc/norb }, 256 MiB" GB/s '>=0.8' "$key" 'crc/ISA-L crc32_ieee'
done
echo "reflected CRC-32 (ISO-HDLC) for reference:"
python3 "$compare_dir/report.py" summary "$samples" GB/s 'crc/ISA-L crc32_gzip_refl' 'crc/libdeflate crc32' \
    'crc/zlib crc32'
row "MD5, 256 MiB" GB/s '>=0.95' 'md5/norb MD5' 'md5/OpenSSL MD5'
