#!/usr/bin/env bash
# Remote file copies on loopback in one run: norb's download and upload of one file
# against a raw TCP stream of the same bytes (socat, file to file) and against rsync
# through a local rsync daemon. Prints MB/s and the ratios norb / raw and norb / rsync.
#   bench/compare/remotefile.sh [MiB=1024] [folder (default: $TMPDIR or /tmp)]
# Goal: norb / raw stream >= 0.5 in both directions.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mib=${1:-1024}
bytes=$((mib * 1024 * 1024))
build=${NORB_BUILD_ROOT:-$root/build-compare}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORB_BUILD_TESTS=OFF \
    -DNORB_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j8 --target norb >/dev/null
${CXX:-g++} -std=c++17 -O2 -I"$root/include" "$root/bench/compare/remotefile.cpp" \
    -L"$build" -Wl,-rpath,"$build" -lnorb -o "$build/compare_remotefile"

work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/norb_rf_bench.XXXXXX")
daemon=
cleanup() {
    [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/share" "$work/local"
head -c "$bytes" /dev/urandom >"$work/share/src.bin"
cp "$work/share/src.bin" "$work/local/src.bin"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
seconds() { date +%s.%N; }
mbs() { echo "$bytes / ($2 - $1) / 1000000" | bc -l; }

# norb: the server serves the share folder from this process.
read -r norb_down norb_up < <("$build/compare_remotefile" "$work/share/src.bin" "$work/local/down.bin" \
    "$work/share/up.bin" "$(free_port)" "$bytes")
cmp -s "$work/share/src.bin" "$work/local/down.bin" && cmp -s "$work/share/src.bin" "$work/share/up.bin" \
    || { echo "norb copies differ from the source" >&2; exit 1; }
rm -f "$work/local/down.bin" "$work/share/up.bin"

# Raw stream, file to file, one direction at a time.
raw() {  # from to
    local port; port=$(free_port)
    socat -u TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr OPEN:"$2",creat,trunc &
    local listener=$!
    sleep 0.3
    local start; start=$(seconds)
    socat -u OPEN:"$1" TCP:127.0.0.1:"$port"
    wait $listener
    mbs "$start" "$(seconds)"
    rm -f "$2"
}
raw_down=$(raw "$work/share/src.bin" "$work/local/down.bin")
raw_up=$(raw "$work/local/src.bin" "$work/share/up.bin")

# rsync daemon on a loopback port with one writable module.
port=$(free_port)
cat >"$work/rsyncd.conf" <<CONF
use chroot = no
uid = $(id -u)
gid = $(id -g)
pid file = $work/rsyncd.pid
[share]
    path = $work/share
    read only = no
CONF
rsync --daemon --no-detach --config="$work/rsyncd.conf" --address=127.0.0.1 --port="$port" &
daemon=$!
sleep 0.5
start=$(seconds)
rsync -W "rsync://127.0.0.1:$port/share/src.bin" "$work/local/down.bin"
rsync_down=$(mbs "$start" "$(seconds)")
start=$(seconds)
rsync -W "$work/local/src.bin" "rsync://127.0.0.1:$port/share/up.bin"
rsync_up=$(mbs "$start" "$(seconds)")

printf '%-10s %12s %12s %12s %14s %14s\n' "" "norb MB/s" "raw MB/s" "rsync MB/s" "norb/raw" "norb/rsync"
for dir in down up; do
    n=norb_$dir r=raw_$dir s=rsync_$dir
    printf '%-10s %12.1f %12.1f %12.1f %14.2f %14.2f\n' "${dir}load" "${!n}" "${!r}" "${!s}" \
        "$(echo "${!n} / ${!r}" | bc -l)" "$(echo "${!n} / ${!s}" | bc -l)"
done
