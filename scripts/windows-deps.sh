#!/usr/bin/env bash
# Builds the Windows (mingw-w64) libraries that Debian has no cross package of:
# minizip (zlib's contrib/minizip), giflib and OpenSSL's libssl and libcrypto as static
# libraries, libcurl.dll with Schannel and no other optional dependency. The sources are Debian's own source
# packages, fetched with apt through a private state folder whose deb-src entries are
# made from this machine's Debian sources file, so nothing system-wide changes: apt
# checks the files against the signed index, dpkg-source -x against the .dsc.
#
# The result is one prefix (include/, lib/, bin/) per set of package versions under
# the cache folder, and <cache>/current points at the one in use; that link is where
# the Windows build looks by default (cmake/NorbDependencies.cmake). A run whose
# cache is current does nothing; the index is refreshed once a day.
#   scripts/windows-deps.sh        quiet on success; one line and exit 1 on failure
# NORB_WINDOWS_DEPS_CACHE: the cache folder (default ~/.cache/norb/windows-deps).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${NORB_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norb/windows-deps}
packages=(zlib giflib curl openssl)
triplet=x86_64-w64-mingw32
cc=$triplet-gcc-posix
index_max_age_minutes=1440

mkdir -p "$cache"
log=$cache/last-run.log
: >"$log"
fail() {
    echo "windows-deps: $* (log: $log)" >&2
    exit 1
}
# Runs a command with its output in the log; fails with the given text.
step() {
    local what=$1
    shift
    "$@" >>"$log" 2>&1 || fail "$what"
}

# One run at a time per cache: the build folders and the current link are shared.
exec 9>"$cache/.lock"
flock 9

apt_dir=$cache/apt
# A silent mirror ends the fetch after 30 s instead of holding the test command.
apt_opts=(-o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache"
          -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "APT::Sandbox::User=$(id -un)" -o "Acquire::http::Timeout=30" -o "Acquire::https::Timeout=30")

refresh_index() {
    local system_sources=/etc/apt/sources.list.d/debian.sources
    [ -r "$system_sources" ] || fail "no Debian sources file at $system_sources to make deb-src entries from"
    mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
    # The machine's own entries, for source packages.
    sed -E 's/^Types:.*/Types: deb-src/' "$system_sources" >"$apt_dir/sources.list.d/debian-src.sources"
    apt-get "${apt_opts[@]}" -q update >>"$log" 2>&1 && touch "$apt_dir/index-stamp"
}

# The source versions of a package in the index, newest first.
source_versions() {
    local sorted=() v i
    for v in $(apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>>"$log" |
               sed -n 's/^Version: //p' | sort -u); do
        i=${#sorted[@]}
        sorted+=("$v")
        while [ "$i" -gt 0 ] && dpkg --compare-versions "${sorted[i-1]}" lt "$v"; do
            sorted[i]=${sorted[i-1]}
            sorted[i-1]=$v
            i=$((i - 1))
        done
    done
    echo "${sorted[@]}"
}

current=$cache/current
if [ -z "$(find "$apt_dir/index-stamp" -mmin -$index_max_age_minutes 2>/dev/null)" ] && ! refresh_index; then
    if [ -f "$current/.complete" ]; then
        echo "windows-deps: the source index could not be refreshed; keeping $(readlink "$current")" >&2
        exit 0
    fi
    fail "apt-get update of the deb-src index failed"
fi

# What the index offers now; a current build made for the same offer is kept.
offer=""
for p in "${packages[@]}"; do
    versions=$(source_versions "$p")
    [ -n "$versions" ] || fail "the index has no source package $p"
    offer+="$p=${versions%% *} "
done
if [ -f "$current/.complete" ] && [ "$(cat "$current/.offer" 2>/dev/null)" = "$offer" ]; then
    exit 0
fi

# Fetch: the newest version that the archive serves (a mirror may lack the newest).
work=$cache/work
rm -rf "$work"
mkdir -p "$work"
key=""
declare -A srcdir
for p in "${packages[@]}"; do
    mkdir -p "$work/fetch-$p"
    fetched=""
    for v in $(source_versions "$p"); do
        if (cd "$work/fetch-$p" && apt-get "${apt_opts[@]}" -q source --download-only "$p=$v") >>"$log" 2>&1; then
            fetched=$v
            break
        fi
        rm -f "$work/fetch-$p"/*
        echo "windows-deps: $p $v could not be fetched; trying an older version" >&2
    done
    [ -n "$fetched" ] || fail "could not fetch the source package $p"
    # dpkg-source checks every file against the .dsc; the signature itself cannot be
    # checked without the maintainer's key and is covered by apt's signed index.
    step "unpacking $p $fetched failed" dpkg-source -x "$work/fetch-$p"/*.dsc "$work/src-$p"
    srcdir[$p]=$work/src-$p
    key+="${fetched#*:}_"
done
key=${key%_}
prefix=$cache/$key

if [ ! -f "$prefix/.complete" ]; then
    build=$prefix.partial
    rm -rf "$build"
    mkdir -p "$build/include/minizip" "$build/include/curl" "$build/lib" "$build/bin" "$work/obj"

    # minizip: the library part of contrib/minizip, as Debian's libminizip has it, with
    # the Windows file functions; it includes zlib.h from libz-mingw-w64-dev.
    mz=${srcdir[zlib]}/contrib/minizip
    for f in ioapi mztools unzip zip iowin32; do
        step "compiling minizip $f.c failed" $cc -O2 -Wall -c "$mz/$f.c" -o "$work/obj/mz_$f.o"
    done
    step "archiving libminizip.a failed" $triplet-ar rcs "$build/lib/libminizip.a" "$work/obj"/mz_*.o
    cp "$mz"/{crypt,ioapi,iowin32,mztools,unzip,zip}.h "$build/include/minizip/"

    # giflib: the library sources of its Makefile.
    gif=${srcdir[giflib]}
    for f in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
        step "compiling giflib $f.c failed" $cc -std=gnu99 -O2 -Wall -c "$gif/$f.c" -o "$work/obj/gif_$f.o"
    done
    step "archiving libgif.a failed" $triplet-ar rcs "$build/lib/libgif.a" "$work/obj"/gif_*.o
    cp "$gif/gif_lib.h" "$build/include/"

    # libcurl.dll: TLS through Schannel, nothing else optional; libgcc inside, so that
    # it imports system DLLs only.
    step "configuring curl failed" cmake -S "${srcdir[curl]}" -B "$work/curl" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_SHARED_LINKER_FLAGS=-static-libgcc -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF \
        -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_ENABLE_EXPORT_TARGET=OFF -DPICKY_COMPILER=OFF \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBSSH2=OFF \
        -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
        -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_ARES=OFF \
        -DCURL_DISABLE_LDAP=ON
    step "building libcurl.dll failed" cmake --build "$work/curl" -j "$(nproc)" --target libcurl
    cp "$work/curl/lib/libcurl.dll" "$build/bin/"
    cp "${srcdir[curl]}"/include/curl/*.h "$build/include/curl/"

    # OpenSSL: libssl.a and libcrypto.a only (TLS of norb.dll), built in its source
    # tree, whose include/openssl then holds the generated headers too.
    ossl=${srcdir[openssl]}
    step "configuring OpenSSL failed" bash -c "cd '$ossl' && CC=gcc-posix ./Configure mingw64 \
        --cross-compile-prefix=$triplet- no-shared no-tests no-module no-engine \
        no-dso --release"
    step "building OpenSSL failed" make -C "$ossl" -j 6 build_libs
    cp "$ossl"/libssl.a "$ossl"/libcrypto.a "$build/lib/"
    mkdir -p "$build/include/openssl"
    cp "$ossl"/include/openssl/*.h "$build/include/openssl/"

    mkdir -p "$build/share/licenses"
    cp "$mz/MiniZip64_info.txt" "$build/share/licenses/minizip.txt"
    cp "$gif/COPYING" "$build/share/licenses/giflib.txt"
    cp "${srcdir[curl]}/COPYING" "$build/share/licenses/curl.txt"
    cp "$ossl/LICENSE.txt" "$build/share/licenses/openssl.txt"
    touch "$build/.complete"
    rm -rf "$prefix"
    mv "$build" "$prefix"
fi

echo "$offer" >"$prefix/.offer"
ln -sfn "$key" "$cache/current.new"
mv -T "$cache/current.new" "$current"
# Only the build in use stays.
for old in "$cache"/*/.complete; do
    old=$(dirname "$old")
    [ -L "$old" ] || [ "$(basename "$old")" = "$key" ] || rm -rf "$old"
done
rm -rf "$work"
