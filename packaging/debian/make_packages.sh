#!/usr/bin/env bash
# Makes the Debian packages of a build, as Debian ships a library: the shared library with
# its private libraries (libzrnconfigmanager1), the development files
# (libzrnconfigmanager-dev) and the tool (zrnctl), each staged from its install component.
# Their dependencies are read off the binaries by dpkg-shlibdeps and the control files made
# by dpkg-gencontrol, from the files beside this script and the ones the build configured.
#
# Usage: make_packages.sh SOURCE_DIR BUILD_DIR OUTPUT_DIR
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: make_packages.sh SOURCE_DIR BUILD_DIR OUTPUT_DIR" >&2; exit 2; }
templates=$1/packaging/debian build=$2 output=$3
configured=$build/packaging/debian
work=$(mktemp -d "${TMPDIR:-/tmp}/zrn-debian.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "make_packages: $*" >&2; exit 1; }
umask 022

# The layout dpkg-shlibdeps and dpkg-gencontrol work in: debian/ with the control file, the
# changelog and one folder per package.
mkdir "$work/debian"
cp "$templates/control" "$work/debian/control"
cp "$configured/changelog" "$configured/shlibs.local" "$work/debian/"
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$work/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH

declare -A component=([libzrnconfigmanager1]=runtime [libzrnconfigmanager-dev]=development [zrnctl]=tool)
for package in libzrnconfigmanager1 libzrnconfigmanager-dev zrnctl; do
  root=$work/debian/$package
  echo "make_packages: staging $package"
  DESTDIR=$root cmake --install "$build" --prefix /usr --component "${component[$package]}" >"$work/$package.log" ||
    { cat "$work/$package.log" >&2; fail "installing the component ${component[$package]} failed"; }
  doc=$root/usr/share/doc/$package
  install -d "$doc" "$root/DEBIAN"
  install -m 644 "$templates/copyright" "$doc/copyright"
  gzip -9n -c "$work/debian/changelog" >"$doc/changelog.Debian.gz"
  chmod 644 "$doc/changelog.Debian.gz"
  if [ -f "$templates/$package.lintian-overrides" ]; then
    install -D -m 644 "$templates/$package.lintian-overrides" "$root/usr/share/lintian/overrides/$package"
  fi
  # Stripped as Debian strips: shared libraries of what they do not need to link, and of the
  # compiler's notes; and mapped, not run.
  while IFS= read -r -d '' file; do
    case $(file -b "$file") in
      *"ELF "*"shared object"*) strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"; chmod 644 "$file" ;;
      *"ELF "*executable*) strip --remove-section=.comment --remove-section=.note "$file" ;;
    esac
  done < <(find "$root" -type f -print0)
done

library=$(find "$work/debian/libzrnconfigmanager1" -type f -name 'libzrnconfigmanager.so.*')
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libzrnconfigmanager.so.1 ] || fail "the library's SONAME is $soname; the package names and shlibs say libzrnconfigmanager.so.1"
install -m 644 "$configured/shlibs" "$templates/triggers" "$work/debian/libzrnconfigmanager1/DEBIAN/"

cd "$work"
# The library's own private libraries are no dependency of its package.
mapfile -t libraries < <(find debian/libzrnconfigmanager1 -type f -name '*.so.*')
dpkg-shlibdeps -Tdebian/libzrnconfigmanager1.substvars -xlibzrnconfigmanager1 "${libraries[@]}"
# zrnctl finds the library's folders relative to itself, which dpkg-shlibdeps cannot follow
# into another package's folder: it is told where they are.
library_dir=${library#"$work/"}
library_dir=${library_dir%/*}
dpkg-shlibdeps -Tdebian/zrnctl.substvars -l"$library_dir" -l"$library_dir/zrnconfigmanager" debian/zrnctl/usr/bin/zrnctl

mkdir -p "$output"
rm -f "$output"/*.deb
for package in libzrnconfigmanager1 libzrnconfigmanager-dev zrnctl; do
  root=debian/$package
  (cd "$root" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  dpkg-gencontrol -p"$package" -P"$root" -T"debian/$package.substvars" -fdebian/files
  dpkg-deb --root-owner-group --build "$root" "$output" >/dev/null
done
echo "make_packages: $(cd "$output" && echo *.deb)"
