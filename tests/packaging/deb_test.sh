#!/usr/bin/env bash
# Packs a norb build folder into a Debian package (cpack), checks the
# dependencies dpkg-shlibdeps gave it, unpacks it into a scratch root (dpkg -x)
# and runs what it installs there: the commands in usr/bin with --help, the
# examples in usr/libexec/norb as they are, and the consumer program built
# against the package's CMake files.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$build/packages"
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; exit 1; }
deb=$(find "$build/packages" -maxdepth 1 -name 'norb_*.deb')
[ -n "$deb" ] || { echo "deb: cpack made no package" >&2; exit 1; }
echo "deb: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "deb: Depends: $depends"
names=" $(sed -E 's/ \([^)]*\)//g; s/,//g' <<<"$depends") "
for need in libc6 libstdc++6; do
    [[ $names == *" $need "* ]] || { echo "deb: $need missing from Depends" >&2; exit 1; }
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for file in usr/include/norb/norb.h usr/lib/cmake/norb/norbConfig.cmake usr/lib/pkgconfig/norb.pc; do
    [ -e "$root/$file" ] || { echo "deb: $file missing" >&2; exit 1; }
done

# The programs must load the library of the package, not one found elsewhere.
check_loads() {  # program
    local lib
    lib=$(ldd "$1" | awk '/libnorb\.so/ { print $3 }')
    case $lib in
        "") ;;  # a static build
        "$root"/*) ;;
        *) echo "deb: $1 loads libnorb from '$lib', not from the package" >&2; exit 1 ;;
    esac
}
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
[ "$ran" -gt 0 ] || { echo "deb: the package installs no program" >&2; exit 1; }

cmake -S "$here/consumer" -B "$root/consumer" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DNORB_EXPECTED_VERSION="$(dpkg-deb -f "$deb" Version)" >/dev/null
cmake --build "$root/consumer" >/dev/null
check_loads "$root/consumer/norb_consumer"
"$root/consumer/norb_consumer"
echo "deb: ok"
