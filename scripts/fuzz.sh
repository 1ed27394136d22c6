#!/usr/bin/env bash
# Builds every libFuzzer target and runs each for the given number of seconds
# (default 60), several at once; fails if any target finds a crash.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=${NORB_BUILD_ROOT:-build-test}/fuzz
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORB_BUILD_FUZZ=ON -DNORB_BUILD_TESTS=OFF \
    -DNORB_BUILD_EXAMPLES=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j "$(nproc)"
list="$out/fuzzers.txt"
if [ ! -s "$list" ]; then
    echo "fuzz: no targets"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {  # binary=corpus
    local bin=${1%%=*} corpus=${1#*=} name
    name=$(basename "$bin")
    mkdir -p "$work/$name/new" "$corpus"
    if "$bin" "$work/$name/new" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/$name/" >"$work/$name/log" 2>&1; then
        echo "fuzz: $name ok ($(grep -c . <(ls "$work/$name/new")) new inputs in ${seconds}s)"
    else
        echo "fuzz: $name FAILED"
        tail -40 "$work/$name/log"
        return 1
    fi
}
export -f run_one
export work seconds
parallel=$(( $(nproc) > 2 ? $(nproc) / 2 : 1 ))
xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} < "$list"
