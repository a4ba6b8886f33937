#!/usr/bin/env bash
# Makes the Debian package with `cpack -G DEB` and reads it back: its declared dependencies,
# its files under /usr, and a pkg-config file and run paths that hold once it is installed.
#
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zrn-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
packages=("$work"/*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "cpack made ${#packages[@]} packages: ${packages[*]}"
package=${packages[0]}

depends=$(dpkg-deb -f "$package" Depends)
depended=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for dependency in libc6 libstdc++6 libssl3 libcpprest2.10 libsqlite3-0; do
  grep -qxF "$dependency" <<<"$depended" || fail "the package does not depend on $dependency: $depends"
done
if grep -q hlv <<<"$depends"; then fail "the package depends on its own private libraries: $depends"; fi

dpkg-deb -x "$package" "$work/root"
root=$work/root/usr
library=$(find "$root" -name 'libzrnconfigmanager.so.1' -type l)
[ -n "$library" ] || fail "no libzrnconfigmanager.so.1 in the package: $(dpkg-deb -c "$package")"
libdir=$(dirname "$library")
for file in "$root/bin/zrnctl" "$libdir/zrnconfigmanager/libhlvsettings.so.1" "$libdir/zrnconfigmanager/libhlvsslsdk.so.1" \
            "$libdir/cmake/ZrnConfigManager/ZrnConfigManagerConfig.cmake" "$root/include/zrn/config_manager.h" \
            "$root/share/man/man1/zrnctl.1.gz" "$root/share/bash-completion/completions/zrnctl" \
            "$root/share/zrnconfigmanager/zrn-trace-catalogue.json"; do
  [ -e "$file" ] || fail "${file#"$work/root"} is not in the package"
done
grep -qx 'prefix=/usr' "$libdir/pkgconfig/zrnconfigmanager.pc" || fail "the package's pkg-config file: $(cat "$libdir/pkgconfig/zrnconfigmanager.pc")"
runpath=$(readelf -d "$library" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/zrnconfigmanager' ] || fail "the packaged library's run path is '$runpath'"
echo "package test: $(basename "$package") depends on $depends"
