#!/usr/bin/env bash
# Packs a norb build folder into its Debian packages (cpack) and checks them with
# dpkg-deb: the runtime library libnorb<major>, libnorb-dev and norb-tools, the
# runtime's debug symbols in libnorb<major>-dbgsym; what each holds, in the
# multiarch library folder, and no file in two of them; the Depends between them
# and on the system (from dpkg-shlibdeps), the runtime's shlibs file; the
# packaged library stripped, its symbols in the debug package under its build
# id. Then it unpacks the runtime and -dev packages into a scratch root (dpkg
# -x) and builds and runs the consumer program against their CMake files, and
# adds the tools package and runs what it installs: the commands in usr/bin
# with --help, the examples in usr/libexec/norb as they are.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "deb: $*" >&2; exit 1; }

rm -rf "$build/packages"
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; exit 1; }
packages=$build/packages
shopt -s nullglob
for file in "$packages"/*.deb "$packages"/*.ddeb; do echo "deb: made ${file##*/}"; done
shopt -u nullglob

library=$(find "$build" -maxdepth 1 -name 'libnorb.so.*.*.*' -printf '%f\n')
[ -n "$library" ] || fail "no shared libnorb in $build (a static build has no runtime package)"
soname=$(objdump -p "$build/$library" | awk '$1 == "SONAME" { print $2 }')
version=${library#libnorb.so.}
runtime=libnorb${soname#libnorb.so.}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch

deb() {  # package [extension]: its file
    local file=$packages/$1_${version}_$(dpkg --print-architecture).${2:-deb}
    [ -f "$file" ] || fail "cpack made no $(basename "$file")"
    echo "$file"
}
files() {  # package file: the files and links it holds, one a line
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }'
}
holds() {  # package file, paths...
    local list path
    list=$(files "$1")
    for path in "${@:2}"; do
        grep -qxF "$path" <<<"$list" || fail "$(basename "$1") lacks $path"
    done
}
depends_on() {  # package file, dependency (exact text)
    local depends
    depends=$(dpkg-deb -f "$1" Depends)
    echo "deb: $(basename "$1"): Depends: $depends"
    [[ ", $depends, " == *", $2, "* ]] || fail "$(basename "$1") does not depend on $2"
}

runtime_deb=$(deb "$runtime")
dev_deb=$(deb libnorb-dev)
tools_deb=$(deb norb-tools)
debug_deb=$(deb "$runtime-dbgsym" ddeb)

holds "$runtime_deb" "$libdir/$library" "$libdir/$soname"
holds "$dev_deb" usr/include/norb/norb.h "$libdir/libnorb.so" "$libdir/cmake/norb/norbConfig.cmake" \
    "$libdir/pkgconfig/norb.pc"
holds "$tools_deb" usr/bin/norb
if files "$runtime_deb" | grep -v "^$libdir/\|^usr/share/doc/$runtime/"; then
    fail "$(basename "$runtime_deb") holds more than the library (above)"
fi
shared=$(for p in "$runtime_deb" "$dev_deb" "$tools_deb"; do files "$p"; done | sort | uniq -d)
[ -z "$shared" ] || fail "files in more than one package: $shared"

runtime_depends=$(dpkg-deb -f "$runtime_deb" Depends)
echo "deb: $runtime: Depends: $runtime_depends"
# libssl3: TLS of the sockets, found by dpkg-shlibdeps.
for need in libc6 libstdc++6 libssl3; do
    [[ " $(sed -E 's/ \([^)]*\)//g; s/,//g' <<<"$runtime_depends") " == *" $need "* ]] ||
        fail "$need missing from the Depends of $runtime"
done
shlibs=$(dpkg-deb --ctrl-tarfile "$runtime_deb" | tar -xO ./shlibs)
echo "deb: $runtime: shlibs: $shlibs"
[ "$shlibs" = "libnorb ${soname#libnorb.so.} $runtime (= $version)" ] || fail "$runtime: wrong shlibs file"
depends_on "$dev_deb" "$runtime (= $version)"
depends_on "$tools_deb" "$runtime (= $version)"
depends_on "$debug_deb" "$runtime (= $version)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$runtime_deb" "$root"
dpkg -x "$dev_deb" "$root"
dpkg -x "$debug_deb" "$root/debug"

# The library is stripped; its DWARF lies in the debug package, named by the
# build id the library carries.
sections() { readelf -SW "$1" | awk '{ print $2 }'; }
if sections "$root/$libdir/$library" | grep -qx '.debug_info'; then
    fail "$runtime: $library is not stripped"
fi
build_id=$(readelf -n "$root/$libdir/$library" | awk '/Build ID:/ { print $3 }')
[ -n "$build_id" ] || fail "$library has no build id"
symbols=usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
holds "$debug_deb" "$symbols"
sections "$root/debug/$symbols" | grep -qx '.debug_info' || fail "$symbols holds no .debug_info"
echo "deb: $library stripped ($(stat -c %s "$root/$libdir/$library") bytes), symbols in $symbols"

# The programs must load the library of the package, not one found elsewhere.
check_loads() {  # program
    local lib
    lib=$(ldd "$1" | awk '/libnorb\.so/ { print $3 }')
    case $lib in
        "$root"/*) ;;
        *) fail "$1 loads libnorb from '$lib', not from the package" ;;
    esac
}

# A program of the user's own, against the runtime and -dev packages alone.
cmake -S "$here/consumer" -B "$root/consumer" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DNORB_EXPECTED_VERSION="$version" >/dev/null
cmake --build "$root/consumer" >/dev/null
check_loads "$root/consumer/norb_consumer"
"$root/consumer/norb_consumer"

dpkg -x "$tools_deb" "$root"
ran=0
for dir in usr/bin usr/libexec/norb; do
    [ -d "$root/$dir" ] || continue
    while IFS= read -r program; do
        check_loads "$program"
        if [ "$dir" = usr/bin ]; then args=(--help); else args=(); fi
        echo "deb: run ${program#"$root"/} ${args[*]}"
        "$program" "${args[@]}" >"$root/run.log" 2>&1 || { cat "$root/run.log"; exit 1; }
        ran=$((ran + 1))
    done < <(find "$root/$dir" -maxdepth 1 -type f -perm -u+x | sort)
done
[ "$ran" -gt 0 ] || fail "the packages install no program"
echo "deb: ok"
