#!/usr/bin/env bash
# Remote file copies of one file on loopback: the library's SocketFileCopyFromServer /
# SocketFileCopyToServer and the tool's `norb pull` / `norb push` from `norb serve`,
# against one iperf3 stream (what the loopback carries) and rsync through a local rsync
# daemon, in turns for several rounds. Every copy is compared with its source.
#   bench/compare/remotefile.sh [MiB (default 512)] [rounds (default 5, or NORB_COMPARE_ROUNDS)]
# Goal: each of the four norb copies >= 0.7x iperf3.
set -euo pipefail
# shellcheck source=bench/compare/common.sh
source "$(dirname "$0")/common.sh"
mib=${1:-512}
rounds=${2:-$rounds}
bytes=$((mib << 20))
build_norb norb norb_tool
compile_compare remotefile
norb=$build/tools/norb

start_copy_folders "$bytes" norb_rf_bench
# The tool's server, in the original protocol (TLS copies are remotefile_tls.sh's).
start_norb_serve --writable --plain

# rsync daemon on a loopback port with one writable module.
rsync_port=$(free_port)
cat >"$work/rsyncd.conf" <<CONF
use chroot = no
uid = $(id -u)
gid = $(id -g)
pid file = $work/rsyncd.pid
[share]
    path = $work/share
    read only = no
CONF
rsync --daemon --no-detach --config="$work/rsyncd.conf" --address=127.0.0.1 --port="$rsync_port" &
background+=($!)
wait_for_listener "$rsync_port"

library_down() {
    sample "down/SocketFileCopyFromServer" "$("$build/compare_remotefile" down "$work/share/src.bin" \
        "$work/local/down.bin" "$(free_port)" "$bytes")"
    arrived "$work/local/down.bin"
}
library_up() {
    sample "up/SocketFileCopyToServer" "$("$build/compare_remotefile" up "$work/local/src.bin" \
        "$work/share/up.bin" "$(free_port)" "$bytes")"
    arrived "$work/share/up.bin"
}
tool_pull() {
    sample "down/norb pull" "$(speed_of "$bytes" "$norb" pull "127.0.0.1:$serve_port" src.bin "$work/local/down.bin" --plain)"
    arrived "$work/local/down.bin"
}
tool_push() {
    sample "up/norb push" "$(speed_of "$bytes" "$norb" push "127.0.0.1:$serve_port" "$work/local/src.bin" up.bin --plain)"
    arrived "$work/share/up.bin"
}
rsync_down() {
    sample "down/rsync" "$(speed_of "$bytes" rsync -W "rsync://127.0.0.1:$rsync_port/share/src.bin" "$work/local/down.bin")"
    arrived "$work/local/down.bin"
}
rsync_up() {
    sample "up/rsync" "$(speed_of "$bytes" rsync -W "$work/local/src.bin" "rsync://127.0.0.1:$rsync_port/share/up.bin")"
    arrived "$work/share/up.bin"
}
iperf3_stream() { sample "wire/iperf3 single stream" "$(iperf3_speed)"; }
# The same bytes as one copy: a stream this short spends more of its time starting up.
iperf3_copy_bytes() { sample "wire/iperf3 same bytes" "$(iperf3_speed -n "$bytes")"; }
run_rounds library_down tool_pull rsync_down iperf3_stream iperf3_copy_bytes library_up tool_push rsync_up

row "remote copy ${mib} MiB: SocketFileCopyFromServer" MB/s '>=0.7' down/SocketFileCopyFromServer \
    "wire/iperf3 single stream"
row "remote copy ${mib} MiB: SocketFileCopyToServer" MB/s '>=0.7' up/SocketFileCopyToServer \
    "wire/iperf3 single stream"
row "remote copy ${mib} MiB: norb pull" MB/s '>=0.7' "down/norb pull" "wire/iperf3 single stream"
row "remote copy ${mib} MiB: norb push" MB/s '>=0.7' "up/norb push" "wire/iperf3 single stream"
echo "rsync through its daemon, and iperf3 moving the copy's bytes, for reference:"
python3 "$compare_dir/report.py" summary "$samples" MB/s down/rsync up/rsync "wire/iperf3 same bytes"
