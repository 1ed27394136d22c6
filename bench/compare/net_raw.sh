#!/usr/bin/env bash
# Raw bulk throughput on loopback: norb's raw-mode client and server (1 GiB through
# CTCPSocketClient::SendData into a CTCPSocketServer) against one iperf3 stream, in
# turns for several rounds. Prints MB/s and the ratio.
#   bench/compare/net_raw.sh [MiB (default 1024)] [rounds (default 5, or NORB_COMPARE_ROUNDS)]
set -euo pipefail
# shellcheck source=bench/compare/common.sh
source "$(dirname "$0")/common.sh"
mib=${1:-1024}
rounds=${2:-$rounds}
build_norb bench_net_raw_stream

work=$(mktemp -d "${TMPDIR:-/tmp}/norb_net_raw_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
start_samples "$work"
norb_stream() { sample "raw/norb raw stream" "$("$build/bench/net/bench_net_raw_stream" "$mib")"; }
iperf3_stream() { sample "raw/iperf3 single stream" "$(iperf3_speed)"; }
run_rounds norb_stream iperf3_stream
row "raw TCP stream, loopback" MB/s - "raw/norb raw stream" "raw/iperf3 single stream"
