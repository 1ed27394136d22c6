#!/usr/bin/env bash
# Builds every libFuzzer target and runs each for the given number of seconds
# (default 60), one per core at a time. A crash, a sanitizer report, a hang over 10 s or
# more than 2 GiB of memory fails the target; the input that did it is kept under
# <build>/fuzz/artifacts/<target>/ and the script exits non-zero.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
# NORB_FUZZ_BUILD names a build folder already configured with -DNORB_BUILD_FUZZ=ON
# (the test command reuses its sanitizer build); otherwise one is made here.
if [ -n "${NORB_FUZZ_BUILD:-}" ]; then
    out=$NORB_FUZZ_BUILD
else
    out=${NORB_BUILD_ROOT:-build-test}/fuzz
    cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORB_BUILD_FUZZ=ON -DNORB_BUILD_TESTS=OFF \
        -DNORB_BUILD_EXAMPLES=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$out" -j "$(nproc)"
list="$out/fuzzers.txt"
if [ ! -s "$list" ]; then
    echo "fuzz: no targets"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$(cd "$out" && pwd)/artifacts
rm -rf "$artifacts"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {  # binary=corpus
    local bin=${1%%=*} corpus=${1#*=} name
    name=$(basename "$bin")
    mkdir -p "$work/$name/new" "$corpus" "$artifacts/$name"
    if "$bin" "$work/$name/new" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/$name/" >"$work/$name/log" 2>&1; then
        echo "fuzz: $name ok ($(find "$work/$name/new" -type f | wc -l) new inputs in ${seconds}s)"
        rmdir "$artifacts/$name"
    else
        echo "fuzz: $name FAILED; input kept in $artifacts/$name/:"
        ls "$artifacts/$name" | sed 's/^/fuzz:   /'
        tail -40 "$work/$name/log"
        cp "$work/$name/log" "$artifacts/$name/log.txt"
        return 1
    fi
}
export -f run_one
export work seconds artifacts
total=$(grep -c . "$list")
status=0
xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} < "$list" | tee "$work/summary" || status=1
failed=$(grep -c ' FAILED;' "$work/summary" || true)
echo "fuzz: $((total - failed)) of $total targets clean, $failed failed"
exit $status
