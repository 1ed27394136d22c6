#!/usr/bin/env bash
# Runs every comparison in bench/compare/ and prints one table of all their rows:
#   | job | norb | fastest peer | ratio | goal | met? |
# norb and its peers take turns in each script; the ratio is norb's best over the best
# peer's best (for archive sizes, lower is better). A missed goal is reported, not an
# error: the exit status is non-zero only when a run fails.
#   bench/compare/all.sh [rounds (default 5, or NORB_COMPARE_ROUNDS)]
set -euo pipefail
compare_dir=$(cd "$(dirname "$0")" && pwd)
export NORB_COMPARE_ROUNDS=${1:-${NORB_COMPARE_ROUNDS:-5}}
results=$(mktemp "${TMPDIR:-/tmp}/norb_compare_results.XXXXXX")
trap 'rm -f "$results"' EXIT
export NORB_COMPARE_RESULTS=$results

scripts=(checksums yuv copy net_raw remotefile remotefile_tls http zip unzip_entries)
failed=()
for name in "${scripts[@]}"; do
    echo "== $name.sh"
    bash "$compare_dir/$name.sh" || failed+=("$name.sh")
done

echo
echo "$NORB_COMPARE_ROUNDS rounds each, $(nproc) cores, load average$(uptime | sed 's/.*load average//')"
python3 "$compare_dir/report.py" table "$results"
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
