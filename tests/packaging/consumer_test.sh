#!/usr/bin/env bash
# Installs a norb build into a scratch prefix and moves the whole tree elsewhere,
# as an unpacked archive is, then builds the program in consumer/ out of tree
# against the moved tree twice, through find_package(norb) (and configures it
# once more with CMAKE_PREFIX_PATH in the environment) and through pkg-config,
# runs both builds and checks the text they print: narrow text made
# from UTF-16 must come out as UTF-8. The documentation the README links must be
# installed beside it.
#   consumer_test.sh BUILD_DIR WORK_DIR VERSION CXX GENERATOR [FLAGS [RUNNER]]
# FLAGS go to the compiler and the linker (a sanitizer build needs its runtime).
# A Windows build names the program that runs its programs (Wine's wrapper):
# the consumer is then configured as a user does, with the installed toolchain
# file and CMAKE_PREFIX_PATH, and finds the installed norb.dll in the prefix's bin/.
set -euo pipefail
build=$1 work=$2 version=$3 cxx=$4 generator=$5 flags=${6:-} runner=${7:-}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
installed=$work/installed
cmake --install "$build" --prefix "$installed" >"$work/install.log"
prefix=$work/moved
mv "$installed" "$prefix"
if grep -rIl -- "$installed" "$prefix" >"$work/stale.txt"; then
    echo "the installed tree names the folder it was installed to:" >&2
    cat "$work/stale.txt" >&2
    exit 1
fi

# The libcurl.dll that norb.dll loads at run time lies beside it, as in the build.
if [ -f "$build/bin/libcurl.dll" ]; then
    cmp -s "$build/bin/libcurl.dll" "$prefix/bin/libcurl.dll" ||
        { echo "the build's libcurl.dll is not installed beside norb.dll in bin/" >&2; exit 1; }
    echo "libcurl.dll: beside norb.dll"
fi

echo "== documentation"
doc=$prefix/share/doc/norb
[ -f "$doc/README.md" ] || { echo "README.md not installed under share/doc/norb" >&2; exit 1; }
pages=$(grep -o 'docs/[A-Za-z0-9_.-]*\.md' "$doc/README.md" | sort -u)
[ -n "$pages" ] || { echo "the installed README links no docs/ page" >&2; exit 1; }
for page in $pages; do
    [ -f "$doc/$page" ] || { echo "README links $page, not installed beside it" >&2; exit 1; }
done
echo "pages: $(wc -w <<<"$pages")"

# What consumer.cpp prints, with the bytes of its non-ASCII text spelled out.
expected=$(printf 'norb consumer: gr\xc3\xbc\xc3\x9fe\nnorb consumer: ok')
check_output() {  # what, its output
    if [ "$2" = "$expected" ]; then
        echo "$1: printed the UTF-8 text"
        return
    fi
    echo "$1 printed:" >&2
    od -c <<<"$2" >&2
    echo "not:" >&2
    od -c <<<"$expected" >&2
    exit 1
}

configure=()
exe=""
run() { "$@"; }
if [ -n "$runner" ]; then
    # As a user does: the installed toolchain file, which also links the C++
    # runtime into the program, and the prefix in CMAKE_PREFIX_PATH.
    toolchain=$(find "$prefix" -name toolchain-mingw64.cmake)
    [ -n "$toolchain" ] || { echo "the toolchain file is not installed" >&2; exit 1; }
    configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
    exe=.exe
    # The C runtime writes stdout in text mode: each "\n" comes out as "\r\n".
    run() { WINEPATH="Z:${prefix//\//\\}\\bin" "$runner" "$@" | tr -d '\r'; }
else
    configure+=(-DCMAKE_CXX_COMPILER="$cxx")
fi
if [ -n "$flags" ]; then
    configure+=(-DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags")
fi

# A Windows program must import nothing of the compiler's runtime: no such DLL
# lies beside norb.dll (a missing one stops the program before main, silently).
check_imports() {  # program
    [ -n "$runner" ] || return 0
    local dlls
    dlls=$("${cxx%-g++*}-objdump" -p "$1" | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')
    echo "imports: $dlls"
    if grep -Eiq 'lib(stdc\+\+|gcc|winpthread)' <<<"$dlls"; then
        echo "$1 needs a DLL of the compiler's runtime" >&2
        exit 1
    fi
}

configure_consumer() {  # build folder, cmake arguments...: find_package must take the moved tree
    cmake -S "$here/consumer" -B "$1" -G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DNORB_EXPECTED_VERSION="$version" "${configure[@]}" "${@:2}" >"$1.log"
    local found
    found=$(sed -n 's/^norb_DIR:PATH=//p' "$1/CMakeCache.txt")
    case $found in
        "$prefix"/*) echo "package: $found" ;;
        *) echo "find_package took norb from $found, not from $prefix" >&2; exit 1 ;;
    esac
}

echo "== find_package(norb), CMAKE_PREFIX_PATH in the environment"
CMAKE_PREFIX_PATH=$prefix configure_consumer "$work/cmake-env"
echo "== find_package(norb)"
configure_consumer "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/cmake"
check_imports "$work/cmake/norb_consumer$exe"
output=$(run "$work/cmake/norb_consumer$exe")
check_output "the CMake build" "$output"

echo "== pkg-config norb"
pc=$(find "$prefix" -name norb.pc)
export PKG_CONFIG_PATH=${pc%/norb.pc}
pkgver=$(pkg-config --modversion norb)
[ "$pkgver" = "$version" ] || { echo "norb.pc says version $pkgver, not $version" >&2; exit 1; }
extra=()
if [ -n "$(find "$prefix" -name 'libnorb.a')" ]; then
    link=$(pkg-config --static --libs norb)
elif [ -n "$runner" ]; then
    # norb.dll's import library, between the static C++ runtime; the installed
    # manifest made into a resource with windres, as the CMake recipe does.
    link="-static -Wl,-Bdynamic $(pkg-config --libs norb) -Wl,-Bstatic"
    manifest=$(find "$prefix" -name utf8-acp.manifest)
    printf '1 24 "%s"\n' "$manifest" >"$work/utf8-acp.rc"
    "${cxx%-g++*}-windres" "$work/utf8-acp.rc" -O coff -o "$work/utf8-acp.o"
    extra=("$work/utf8-acp.o")
else
    link="$(pkg-config --libs norb) -Wl,-rpath,$(pkg-config --variable=libdir norb)"
fi
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 -Wall -Wextra $flags $(pkg-config --cflags norb) "$here/consumer/consumer.cpp" "${extra[@]}" \
    -o "$work/pkg-consumer$exe" $link
check_imports "$work/pkg-consumer$exe"
output=$(run "$work/pkg-consumer$exe")
check_output "the pkg-config build" "$output"
