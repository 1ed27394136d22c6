#!/usr/bin/env bash
# `norb pull` / `norb push` of one file over TLS (with an access token, as a server on the
# network runs) on loopback, against one plain iperf3 stream (what the loopback carries)
# and scp through an sshd on a loopback port with each of its fastest ciphers, in turns
# for several rounds. The sshd, its host key and the client's key live in a temporary
# folder. Every copy is compared with its source.
#   bench/compare/remotefile_tls.sh [MiB (default 512)] [rounds (default 5, or NORB_COMPARE_ROUNDS)]
# Goals: each norb copy >= 0.5x iperf3 and >= 2x the faster scp.
set -euo pipefail
# shellcheck source=bench/compare/common.sh
source "$(dirname "$0")/common.sh"
mib=${1:-512}
rounds=${2:-$rounds}
bytes=$((mib << 20))
build_norb norb norb_tool
norb=$build/tools/norb

start_copy_folders "$bytes" norb_tls_bench
# The tool's server with a certificate of its own made in the temporary folder and a
# token, as a server on the network runs.
export NORB_CONFIG_DIR=$work/config
NORB_TOKEN=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
export NORB_TOKEN
start_norb_serve --writable
[ -n "$fingerprint" ] || { echo "norb serve shows no certificate" >&2; exit 1; }

# sshd on a loopback port: host key and the one authorized key made here, nothing else
# of the system's configuration.
sshd_port=$(free_port)
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
cat >"$work/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $sshd_port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Ciphers aes128-gcm@openssh.com,chacha20-poly1305@openssh.com
Subsystem sftp internal-sftp
CONF
# As root sshd wants its privilege separation folder.
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
background+=($!)
wait_for_listener "$sshd_port"
scp_options=(-q -B -P "$sshd_port" -i "$work/client_key" -o StrictHostKeyChecking=no
    -o UserKnownHostsFile="$work/known_hosts" -o Compression=no)

tool_pull() {
    sample "down/norb pull TLS" "$(speed_of "$bytes" "$norb" pull "127.0.0.1:$serve_port" src.bin \
        "$work/local/down.bin" --fingerprint "$fingerprint")"
    arrived "$work/local/down.bin"
}
tool_push() {
    sample "up/norb push TLS" "$(speed_of "$bytes" "$norb" push "127.0.0.1:$serve_port" "$work/local/src.bin" \
        up.bin --fingerprint "$fingerprint")"
    arrived "$work/share/up.bin"
}
scp_down() {  # cipher
    sample "down/scp $1" "$(speed_of "$bytes" scp "${scp_options[@]}" -c "$1" "127.0.0.1:$work/share/src.bin" \
        "$work/local/down.bin")"
    arrived "$work/local/down.bin"
}
scp_up() {  # cipher
    sample "up/scp $1" "$(speed_of "$bytes" scp "${scp_options[@]}" -c "$1" "$work/local/src.bin" \
        "127.0.0.1:$work/share/up.bin")"
    arrived "$work/share/up.bin"
}
iperf3_stream() { sample "wire/iperf3 single stream" "$(iperf3_speed)"; }
gcm=aes128-gcm@openssh.com chacha=chacha20-poly1305@openssh.com
run_rounds tool_pull "scp_down $gcm" "scp_down $chacha" iperf3_stream tool_push "scp_up $gcm" "scp_up $chacha"

row "remote copy ${mib} MiB over TLS: norb pull" MB/s '>=0.5' "down/norb pull TLS" "wire/iperf3 single stream"
row "remote copy ${mib} MiB over TLS: norb push" MB/s '>=0.5' "up/norb push TLS" "wire/iperf3 single stream"
row "remote copy ${mib} MiB over TLS: norb pull vs scp" MB/s '>=2' "down/norb pull TLS" "down/scp $gcm" \
    "down/scp $chacha"
row "remote copy ${mib} MiB over TLS: norb push vs scp" MB/s '>=2' "up/norb push TLS" "up/scp $gcm" "up/scp $chacha"
