#!/usr/bin/env bash
# Runs the stress scenarios of tests/stress for a long time: every stress suite at once,
# its timed scenarios sharing the given duration, then a summary of operations,
# failures and peak resident memory per scenario. Exits non-zero if any suite failed.
#   scripts/soak.sh [seconds]          (default 600)
#   NORB_SOAK_SANITIZE=address,undefined scripts/soak.sh 300   (a sanitizer build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
sanitize=${NORB_SOAK_SANITIZE:-}
out=${NORB_BUILD_ROOT:-build-test}/soak${sanitize:+-${sanitize//,/-}}

cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORB_BUILD_EXAMPLES=OFF)
if [ -n "$sanitize" ]; then
    cmake_args+=(-DNORB_SANITIZE="$sanitize" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
cmake -S . -B "$out" -G Ninja "${cmake_args[@]}" >/dev/null
mapfile -t suites < <(ctest --test-dir "$out" -N -L stress | sed -n 's/^ *Test *#[0-9]*: *\([a-z_0-9]*\)$/\1/p')
if [ ${#suites[@]} -eq 0 ]; then
    echo "soak: no stress suites in $out"
    exit 1
fi
cmake --build "$out" -j "$(nproc)" --target "${suites[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

echo "soak: ${#suites[@]} suites for ${seconds}s in $out"
pids=()
for s in "${suites[@]}"; do
    bin="$out/tests/stress/$s"
    # Scenarios run one after another inside a suite: each gets its share of the time.
    tests=$("$bin" --gtest_list_tests | grep -c '^  ')
    share=$(( seconds / (tests > 0 ? tests : 1) ))
    NORB_STRESS_SECONDS=$(( share > 1 ? share : 1 )) "$bin" --gtest_brief=1 >"$logs/$s.log" 2>&1 &
    pids+=($!)
done

passed=0
failed=0
for i in "${!suites[@]}"; do
    s=${suites[$i]}
    if wait "${pids[$i]}"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "soak: $s FAILED"
        tail -40 "$logs/$s.log"
    fi
done

# Every scenario prints "stress <name>: ops=N failures=N peak_rss_kib=N ...".
echo "soak: scenario figures"
cat "$logs"/*.log | grep '^stress ' | sed 's/^/  /' || true
cat "$logs"/*.log | awk '
    /^stress / {
        delete f; for (i = 3; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
        ops += f["ops"]; fails += f["failures"]; if (f["peak_rss_kib"] > peak) peak = f["peak_rss_kib"]
    }
    END { printf "soak: operations=%d failures=%d peak_rss_kib=%d\n", ops, fails, peak }'
echo "soak: $passed suites clean, $failed failed"
[ "$failed" -eq 0 ]
