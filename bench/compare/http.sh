#!/usr/bin/env bash
# Downloads one file (default 1 GiB) from nginx on 127.0.0.1 into a file on the same
# file system with
#   (a) HttpFileCopyFromServer, (b) four CMultiThreadDownload blocks writing one file,
#   (c) CHttpDownloadJob with four blocks, (d) curl -o FILE, (e) aria2c -x4 -s4,
# in turns for several rounds against the same server; prints MB/s (10^6 bytes) and the
# ratios. The block download and aria2c both make the file at its full size first
# (sparse: aria2c --file-allocation=trunc). Every download is compared with the source.
#   bench/compare/http.sh [SIZE_MIB (default 1024)] [rounds (default 5, or NORB_COMPARE_ROUNDS)]
# Goals: (a) >= 0.8x curl; (b) and (c) >= 0.8x curl and >= 2.0x aria2c.
set -euo pipefail
# shellcheck source=bench/compare/common.sh
source "$(dirname "$0")/common.sh"
size_mib=${1:-1024}
rounds=${2:-$rounds}
build_norb norb
compile_compare http -lpthread

work=$(mktemp -d "${TMPDIR:-/tmp}/norb_http_bench.XXXXXX")
nginx_pid=
cleanup() {
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/out" "$work/temp"
head -c $((size_mib << 20)) /dev/urandom >"$work/www/file.bin"
port=$(free_port)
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

start_samples "$work"
out="$work/out/file.bin"
downloaded() {  # the download must be complete and equal to the source; then it goes
    if [ "$(stat -c %s "$out")" != "$expected" ] || ! cmp -s "$out" "$work/www/file.bin"; then
        echo "bad download: $1" >&2
        return 1
    fi
    rm -f "$out" "$out.aria2"
}
norb_copy() {
    sample "download/HttpFileCopyFromServer" "$(per_second "$expected" "$("$build/compare_http" copy "$url" "$out")")"
    downloaded HttpFileCopyFromServer
}
norb_blocks() {
    sample "download/CMultiThreadDownload, 4 blocks" \
        "$(per_second "$expected" "$("$build/compare_http" blocks 4 "$url" "$out")")"
    downloaded CMultiThreadDownload
}
norb_job() {
    sample "download/CHttpDownloadJob, 4 blocks" \
        "$(per_second "$expected" "$("$build/compare_http" job 4 "$url" "$out")")"
    downloaded CHttpDownloadJob
}
curl_download() {
    sample "download/curl" "$(speed_of "$expected" curl -s -o "$out" "$url")"
    downloaded curl
}
aria2c_download() {
    sample "download/aria2c -x4 -s4" "$(speed_of "$expected" aria2c -q -x4 -s4 --file-allocation=trunc \
        --allow-overwrite=true --auto-file-renaming=false -d "$work/out" -o file.bin "$url")"
    downloaded aria2c
}
run_rounds norb_copy norb_blocks norb_job curl_download aria2c_download

row "HTTP copy ${size_mib} MiB, HttpFileCopyFromServer" MB/s '>=0.8' "download/HttpFileCopyFromServer" \
    download/curl
row "HTTP ${size_mib} MiB, 4 blocks vs curl" MB/s '>=0.8' "download/CMultiThreadDownload, 4 blocks" \
    download/curl
row "HTTP ${size_mib} MiB, 4 blocks vs aria2c" MB/s '>=2.0' "download/CMultiThreadDownload, 4 blocks" \
    "download/aria2c -x4 -s4"
row "HTTP ${size_mib} MiB, download job vs curl" MB/s '>=0.8' "download/CHttpDownloadJob, 4 blocks" \
    download/curl
row "HTTP ${size_mib} MiB, download job vs aria2c" MB/s '>=2.0' "download/CHttpDownloadJob, 4 blocks" \
    "download/aria2c -x4 -s4"
