#!/usr/bin/env bash
# Installs every Debian package norb needs to build, test, benchmark (with the tools and
# libraries that bench/compare/ measures it against: 7-Zip, iperf3, ISA-L, libdeflate, sshd
# and scp...), package (dpkg-dev: dpkg-shlibdeps; file: how CPack tells the binaries apart), document
# (doxygen), guard its ABI (abigail-tools), check its formatting (clang-format) and measure
# coverage (llvm-14).
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git dpkg-dev file doxygen
  clang libclang-rt-14-dev clang-format llvm-14
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libminizip-dev libgif-dev libcurl4-openssl-dev libcurl4 libdw-dev libcli11-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  python3 python3-pil nginx openssl iproute2 zip unzip socat curl
  libssl-dev libyuv-dev aria2 rsync imagemagick bc abigail-tools
  7zip iperf3 libisal-dev libdeflate-dev openssh-server openssh-client
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
