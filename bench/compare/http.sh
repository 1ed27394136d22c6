#!/usr/bin/env bash
# Downloads one 1 GiB file from nginx on 127.0.0.1 into a file on the same file system with
#   (a) HttpFileCopyFromServer, (b) four CMultiThreadDownload blocks writing one file,
#   (c) curl -o FILE, (d) aria2c -x4 -s4,
# in one run against the same server; prints MB/s (10^6 bytes) of the best of three rounds
# and the ratios. The block download and aria2c both make the file at its full size first
# (sparse: aria2c --file-allocation=trunc).
#   bench/compare/http.sh [SIZE_MIB]
# Goals: (a) >= 0.8 of curl; (b) >= 0.8 of curl and >= 2.0 of aria2c.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NORB_BUILD_ROOT:-$root/build-compare}
size_mib=${1:-1024}
rounds=5

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORB_BUILD_TESTS=OFF \
    -DNORB_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j8 --target norb >/dev/null
${CXX:-g++} -std=c++17 -O2 -I"$root/include" "$root/bench/compare/http.cpp" \
    -L"$build" -Wl,-rpath,"$build" -lnorb -lpthread -o "$build/compare_http"

work=$(mktemp -d "${TMPDIR:-/tmp}/norb_http_bench.XXXXXX")
nginx_pid=
cleanup() {
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/out" "$work/temp"
head -c $((size_mib << 20)) /dev/urandom >"$work/www/file.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 4;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 1024; }
http {
  default_type application/octet-stream;
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && break; sleep 0.05; done
url="http://127.0.0.1:$port/file.bin"
cat "$work/www/file.bin" >/dev/null   # every method reads the source from the page cache
expected=$(stat -c %s "$work/www/file.bin")

check() {  # the download must be complete and equal to the source
    [ "$(stat -c %s "$1")" = "$expected" ] && cmp -s "$1" "$work/www/file.bin" || { echo "bad download: $2" >&2; exit 1; }
}
now() { date +%s.%N; }

declare -A best
for name in copy blocks curl aria2c; do best[$name]=0; done
record() {  # name seconds
    local mbs
    mbs=$(python3 -c "print(f'{$expected / 1e6 / $2:.1f}')")
    if python3 -c "import sys; sys.exit(0 if $mbs > ${best[$1]} else 1)"; then best[$1]=$mbs; fi
}

out="$work/out/file.bin"
for round in $(seq $rounds); do
    rm -f "$out"
    record copy "$("$build/compare_http" copy "$url" "$out")"; check "$out" copy; rm -f "$out"
    record blocks "$("$build/compare_http" blocks 4 "$url" "$out")"; check "$out" blocks; rm -f "$out"
    t0=$(now); curl -s -o "$out" "$url"; t1=$(now)
    record curl "$(python3 -c "print($t1 - $t0)")"; check "$out" curl; rm -f "$out"
    t0=$(now)
    aria2c -q -x4 -s4 --file-allocation=trunc --allow-overwrite=true --auto-file-renaming=false \
        -d "$work/out" -o file.bin "$url"
    t1=$(now)
    record aria2c "$(python3 -c "print($t1 - $t0)")"; check "$out" aria2c; rm -f "$out" "$out.aria2"
done

printf '%-44s %10s\n' "download of ${size_mib} MiB, best of $rounds" "MB/s"
printf '%-44s %10s\n' "(a) HttpFileCopyFromServer" "${best[copy]}"
printf '%-44s %10s\n' "(b) CMultiThreadDownload, 4 blocks" "${best[blocks]}"
printf '%-44s %10s\n' "(c) curl -o FILE" "${best[curl]}"
printf '%-44s %10s\n' "(d) aria2c -x4 -s4 --file-allocation=trunc" "${best[aria2c]}"
python3 - "${best[copy]}" "${best[blocks]}" "${best[curl]}" "${best[aria2c]}" <<'PY'
import sys
a, b, c, d = map(float, sys.argv[1:])
print(f"(a)/(c) = {a / c:.2f}  (goal >= 0.8)")
print(f"(b)/(c) = {b / c:.2f}  (goal >= 0.8)")
print(f"(b)/(d) = {b / d:.2f}  (goal >= 2.0)")
PY
