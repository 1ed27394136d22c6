#!/usr/bin/env bash
# Builds norb's API reference and runs every test suite: a normal build (its ABI checked against
# abi/libnorb.abi, its Debian package unpacked and run), an AddressSanitizer +
# UndefinedBehaviorSanitizer build, a ThreadSanitizer build of the threaded
# suites, and the Windows build under Wine where its toolchain is present.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# Most suites wait on sockets, servers and timers rather than compute: four per core keep
# the cores busy.
test_jobs=$((jobs * 4))
[ "$test_jobs" -gt 32 ] && test_jobs=32
out=${NORB_BUILD_ROOT:-build-test}

run_suite() {  # name, build target, ctest arguments..., -- cmake arguments...
    local name=$1 target=$2
    shift 2
    local ctest_args=()
    while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
    shift
    echo "== $name"
    cmake -S . -B "$out/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$out/$name" -j "$jobs" --target "$target"
    ctest --test-dir "$out/$name" -j "$test_jobs" --output-on-failure "${ctest_args[@]}"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "== format"
bash scripts/format.sh --check
echo "== API reference (a Doxygen warning fails it)"
bash scripts/docs.sh "$out/docs"
run_suite normal all --
echo "== ABI against abi/libnorb.abi"
bash scripts/abi-check.sh "$out/normal"
echo "== Debian package"
bash tests/packaging/deb_test.sh "$out/normal"
# The sanitizer build also builds the fuzz targets, which then run from it.
run_suite asan-ubsan all -- -DNORB_SANITIZE=address,undefined -DNORB_BUILD_FUZZ=ON -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++
run_suite tsan norb_thread_tests -L thread -- -DNORB_SANITIZE=thread -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

echo "== fuzz targets"
NORB_FUZZ_BUILD="$out/asan-ubsan" bash scripts/fuzz.sh 10

if [ -x scripts/test-windows.sh ]; then
    bash scripts/test-windows.sh
fi
echo "== all suites passed"
