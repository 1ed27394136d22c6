#!/usr/bin/env bash
# Cross-builds norb.dll and its test suites for 64-bit Windows (mingw-w64) and runs
# them under Wine, headless. minizip, giflib and libcurl.dll come from
# scripts/windows-deps.sh (built once, then cached). The Wine prefix lives in the
# build folder and is made once; later runs reuse it.
#   scripts/test-windows.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

root=${NORB_BUILD_ROOT:-build-test}
out=$root/windows
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# The suites mostly wait (on Wine's start, sockets, servers): three per core, but no more
# than eight at once, as more processes on one Wine prefix lose their server connection.
test_jobs=$((jobs * 3))
[ "$test_jobs" -gt 8 ] && test_jobs=8
start=$(date +%s)

echo "== windows (mingw-w64, tests under Wine)"
if ! bash scripts/windows-deps.sh; then
    echo "== windows: FAILED: the Windows dependencies could not be built; no Windows suite ran" >&2
    exit 1
fi
# The exports of norb.dll are checked against those of the normal build, when there is one.
linux_library=$(realpath -e "$root/normal/libnorb.so" 2>/dev/null || true)
# The TLS suite talks to norb of that build too, through its helper program, and the tool
# of that build serves the Windows one and the other way round.
linux_tls_helper=$(realpath -e "$root/normal/tests/net/tls_helper" 2>/dev/null || true)
linux_tool=$(realpath -e "$root/normal/tools/norb" 2>/dev/null || true)
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" -DNORB_LINUX_LIBRARY="$linux_library" \
    -DNORB_LINUX_TLS_HELPER="$linux_tls_helper" -DNORB_LINUX_TOOL="$linux_tool" >/dev/null
cmake --build "$out" -j "$jobs"
# Making the prefix first keeps its set-up time out of the first test's time-out.
"$out/wine-run.sh" cmd /c exit 0
ctest --test-dir "$out" -j "$test_jobs" --output-on-failure "$@"
echo "== windows: done in $(( $(date +%s) - start )) s"
