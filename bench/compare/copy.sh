#!/usr/bin/env bash
# CopyFileWithCallback against cp and IsFileDataEqual against cmp on the same 1 GiB file
# in one run, in turns for several rounds; prints MB/s and the ratios.
#   bench/compare/copy.sh [folder for the files (default: $TMPDIR or /tmp)]
#                         [rounds (default 5, or NORB_COMPARE_ROUNDS)]
# Goal: the copy takes at most 1.10x cp's time (speed >= 0.91x cp's).
set -euo pipefail
# shellcheck source=bench/compare/common.sh
source "$(dirname "$0")/common.sh"
folder=${1:-${TMPDIR:-/tmp}}
rounds=${2:-$rounds}
build_norb norb
compile_compare copy

work=$(mktemp -d "${TMPDIR:-/tmp}/norb_copy_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
start_samples "$work"
"$build/compare_copy" "$folder" "$rounds" >>"$samples"
row "file copy 1 GiB, CopyFileWithCallback" MB/s '>=0.91' copy/CopyFileWithCallback copy/cp
row "file compare 1 GiB, IsFileDataEqual" MB/s - compare/IsFileDataEqual compare/cmp
