#!/usr/bin/env bash
# Makes the Debian packages as the build's debian_packages target does and checks them as
# Debian and their users would: lintian finds nothing that is not overridden with its
# reason; the dependencies read off the binaries hold on this machine; in a scratch root of
# dpkg's own (not the machine's) they install over the earlier single package, the README's
# samples build against them and run, and purging them leaves nothing behind.
#
# Usage: package_test.sh SOURCE_DIR BUILD_DIR LOCAL_SERVICE_PROGRAM
set -euo pipefail
repo=$1 build=$2 service_program=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zrn-package-test.XXXXXX")
trap 'stop_local_service; rm -rf "$work"' EXIT
# shellcheck source=tests/support/local_service.sh
source "$repo/tests/support/local_service.sh"
# shellcheck source=tests/install/readme_samples.sh
source "$repo/tests/install/readme_samples.sh"
fail() { echo "package test: $*" >&2; exit 1; }

packages=(libzrnconfigmanager1 libzrnconfigmanager-dev zrnctl)
"$repo/packaging/debian/make_packages.sh" "$repo" "$build" "$work/packages" >"$work/make.log" 2>&1 ||
  { cat "$work/make.log"; fail "making the packages failed"; }
debs=("$work"/packages/*.deb)
[ ${#debs[@]} -eq ${#packages[@]} ] || fail "made ${#debs[@]} packages: ${debs[*]##*/}"
version=$(dpkg-deb -f "${debs[0]}" Version)
declare -A deb
for package in "${packages[@]}"; do
  deb[$package]=$work/packages/${package}_${version}_$(dpkg --print-architecture).deb
  [ -f "${deb[$package]}" ] || fail "no package $package among ${debs[*]##*/}"
done

# lintian: no error and no warning, and every override says why.
lintian --fail-on error,warning "${debs[@]}" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian complains"; }
for package in "${packages[@]}"; do
  dpkg-deb --fsys-tarfile "${deb[$package]}" | tar -x -C "$work" --wildcards './usr/share/lintian/overrides/*' 2>/dev/null || continue
  awk -v file="$package" '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next }
    !reason { print "package test: an override of " file " without its reason: " $0; bad = 1 } END { exit bad }' \
    "$work/usr/share/lintian/overrides/$package" >&2 || fail "overrides without a reason"
done

# What each package needs: the system's libraries read off the binaries, the library package
# for the other two, never the private libraries as packages of their own; and each takes over
# from the earlier single package.
dependencies() { dpkg-deb -f "${deb[$1]}" Depends | sed 's/, /\n/g'; }
for library in libc6 libstdc++6 libssl3 libcpprest2.10 libsqlite3-0 libcurl4; do
  dependencies libzrnconfigmanager1 | grep -q "^$library " || fail "libzrnconfigmanager1 does not depend on $library: $(dependencies libzrnconfigmanager1)"
done
for package in libzrnconfigmanager-dev zrnctl; do
  dependencies "$package" | grep -qxF "libzrnconfigmanager1 (= $version)" ||
    fail "$package does not depend on this libzrnconfigmanager1: $(dependencies "$package")"
done
for package in "${packages[@]}"; do
  if dependencies "$package" | grep -q hlv; then fail "$package depends on a private library: $(dependencies "$package")"; fi
  for field in Conflicts Replaces; do
    [ "$(dpkg-deb -f "${deb[$package]}" "$field")" = "zrnconfigmanager (<< $version)" ] ||
      fail "$package's $field: $(dpkg-deb -f "${deb[$package]}" "$field")"
  done
  # The scratch root's dpkg knows none of the machine's packages, so they are checked here.
  while read -r name relation wanted; do
    [[ $name == libzrnconfigmanager* ]] && continue
    installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "$package needs $name, which this machine lacks"
    [ -z "$relation" ] || dpkg --compare-versions "$installed" "${relation#(}" "${wanted%)}" ||
      fail "$package needs $name $relation $wanted; this machine has $installed"
  done < <(dependencies "$package")
done

# A scratch root with a dpkg database of its own; dpkg runs as a normal user there too.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
scratch_dpkg() {
  local as_user=()
  [ "$(id -u)" -eq 0 ] || as_user=(--force-not-root)
  PATH=$PATH:/usr/sbin:/sbin dpkg "${as_user[@]}" --root="$root" --log="$work/dpkg.log" --force-depends "$@" \
    >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "dpkg $* failed in the scratch root"; }
}
installed_packages() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Abbrev}${Package}\n' | sed -n 's/^ii //p' | sort | xargs; }

# The earlier single package: every file the three now carry, and a file of its own.
old=$work/old
for package in "${packages[@]}"; do dpkg-deb -x "${deb[$package]}" "$old"; done
rm -rf "$old/usr/share/doc" "$old/usr/share/lintian"
install -D -m 644 "$repo/packaging/debian/copyright" "$old/usr/share/doc/zrnconfigmanager/copyright"
mkdir "$old/DEBIAN"
printf '%s\n' 'Package: zrnconfigmanager' 'Version: 1.0.0' "Architecture: $(dpkg --print-architecture)" \
  'Maintainer: Halvane client team <client-team@halvane.example>' 'Description: the earlier single package' \
  ' Runtime, headers and tool in one package.' >"$old/DEBIAN/control"
dpkg-deb --root-owner-group --build "$old" "$work/zrnconfigmanager.deb" >/dev/null
scratch_dpkg -i "$work/zrnconfigmanager.deb"
[ "$(installed_packages)" = zrnconfigmanager ] || fail "the earlier package did not install: $(installed_packages)"
scratch_dpkg -i "${debs[@]}"
[ "$(installed_packages)" = "libzrnconfigmanager-dev libzrnconfigmanager1 zrnctl" ] ||
  fail "installed over the earlier package: $(installed_packages)"
[ ! -e "$root/usr/share/doc/zrnconfigmanager" ] || fail "the earlier package's own files are still there"

# The README's samples against the installed packages.
extract_readme_samples "$repo" "$work/samples"
PKG_CONFIG_PATH=$root/usr/lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root build_samples_with_pkg_config "$work/samples" "$work/pkg-config"
build_samples_with_cmake "$work/samples" "$work/cmake" "$root/usr"
start_local_service "$service_program" "$work" "$readme_story"
zrnctl=$root/usr/bin/zrnctl
run_samples "$zrnctl" "$work/pkg-config" "LD_LIBRARY_PATH=$root/usr/lib"
run_samples "$zrnctl" "$work/cmake" --unset=LD_LIBRARY_PATH
run_csharp_sample "$zrnctl" "$work/samples" "$work/csharp" "$root/usr/lib"
stop_local_service

scratch_dpkg --purge "${packages[@]}"
[ -z "$(installed_packages)" ] || fail "still installed after the purge: $(installed_packages)"
left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "the purge left: $left"
echo "package test: ${debs[*]##*/}: lintian clean, installed over zrnconfigmanager, the README's samples built and run, purged"
