#!/usr/bin/env bash
# Raw bulk throughput on loopback: norb's raw-mode client and server against socat
# moving the same number of bytes, in one run. Prints MB/s and the ratio.
#   bench/compare/net_raw.sh [MiB=1024]
set -euo pipefail
cd "$(dirname "$0")/../.."
mib=${1:-1024}
build=${NORB_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORB_BUILD_BENCH=ON -DNORB_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_net_raw_stream >/dev/null
norb=$("$build/bench/net/bench_net_raw_stream" "$mib")

port=45123
socat -u TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr OPEN:/dev/null &
listener=$!
sleep 0.3
start=$(date +%s.%N)
head -c $((mib * 1024 * 1024)) /dev/zero | socat -u STDIN TCP:127.0.0.1:$port
wait $listener
end=$(date +%s.%N)
socat_mbs=$(echo "$mib * 1048576 / ($end - $start) / 1000000" | bc -l)
printf 'norb raw stream: %.1f MB/s\nsocat:           %.1f MB/s\nratio norb/socat: %.2f\n' "$norb" "$socat_mbs" \
    "$(echo "$norb / $socat_mbs" | bc -l)"
