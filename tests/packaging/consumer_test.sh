#!/usr/bin/env bash
# Installs a norb build into a scratch prefix and moves the whole tree elsewhere,
# as an unpacked archive is, then builds the program in consumer/ out of tree
# against the moved tree twice, through find_package(norb) and through
# pkg-config, and runs both builds. The documentation the README links must be
# installed beside it.
#   consumer_test.sh BUILD_DIR WORK_DIR VERSION CXX GENERATOR [FLAGS [TOOLCHAIN RUNNER]]
# FLAGS go to the compiler and the linker (a sanitizer build needs its runtime).
# A cross build names its toolchain file and the program that runs its programs
# (Wine's wrapper); they then find the installed norb.dll in the prefix's bin/.
set -euo pipefail
build=$1 work=$2 version=$3 cxx=$4 generator=$5 flags=${6:-} toolchain=${7:-} runner=${8:-}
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

cross=()
exe=""
run() { "$@"; }
if [ -n "$toolchain" ]; then
    # The toolchain searches its sysroot only: the package is named by its folder.
    cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dnorb_DIR:PATH="$prefix/lib/cmake/norb")
    exe=.exe
    run() { WINEPATH="Z:${prefix//\//\\}\\bin" "$runner" "$@"; }
fi

echo "== find_package(norb)"
cmake -S "$here/consumer" -B "$work/cmake" -G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DNORB_EXPECTED_VERSION="$version" "${cross[@]}" >"$work/cmake.log"
found=$(sed -n 's/^norb_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
case $found in
    "$prefix"/*) echo "package: $found" ;;
    *) echo "find_package took norb from $found, not from $prefix" >&2; exit 1 ;;
esac
cmake --build "$work/cmake"
run "$work/cmake/norb_consumer$exe"

echo "== pkg-config norb"
pc=$(find "$prefix" -name norb.pc)
export PKG_CONFIG_PATH=${pc%/norb.pc}
pkgver=$(pkg-config --modversion norb)
[ "$pkgver" = "$version" ] || { echo "norb.pc says version $pkgver, not $version" >&2; exit 1; }
if [ -n "$(find "$prefix" -name 'libnorb.a')" ]; then
    link=$(pkg-config --static --libs norb)
elif [ -n "$toolchain" ]; then
    # norb.dll's import library, between the static C++ runtime of the FLAGS.
    link="-Wl,-Bdynamic $(pkg-config --libs norb) -Wl,-Bstatic"
else
    link="$(pkg-config --libs norb) -Wl,-rpath,$(pkg-config --variable=libdir norb)"
fi
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 -Wall -Wextra $flags $(pkg-config --cflags norb) "$here/consumer/consumer.cpp" -o "$work/pkg-consumer$exe" $link
run "$work/pkg-consumer$exe"
