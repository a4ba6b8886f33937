#!/usr/bin/env bash
# Installs the build into a temporary prefix as a user would, checks what landed where, and
# builds the README's C and C++ samples against the installation twice, with pkg-config and
# with find_package, then runs them, the README's C# program and the installed zrnctl
# against the local service.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR LOCAL_SERVICE_PROGRAM
set -euo pipefail
repo=$1 build=$2 service_program=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zrn-install-test.XXXXXX")
trap 'stop_local_service; rm -rf "$work"' EXIT
# shellcheck source=tests/support/local_service.sh
source "$repo/tests/support/local_service.sh"
# shellcheck source=tests/install/readme_samples.sh
source "$repo/tests/install/readme_samples.sh"
fail() { echo "install test: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
pc_file=$(find "$prefix" -name zrnconfigmanager.pc)
[ -n "$pc_file" ] || fail "no pkg-config file installed"
libdir=$(dirname "$(dirname "$pc_file")")

# What landed where: the versioned library, its private libraries beside it and nothing that
# points into the build tree.
[ -L "$libdir/libzrnconfigmanager.so" ] && [ -L "$libdir/libzrnconfigmanager.so.1" ] ||
  fail "the library's links are missing: $(ls "$libdir")"
soname=$(readelf -d "$libdir/libzrnconfigmanager.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libzrnconfigmanager.so.1 ] || fail "the SONAME is '$soname'"
for file in "$libdir"/libzrnconfigmanager.so.1.* "$libdir"/zrnconfigmanager/lib*.so.* "$prefix/bin/zrnctl"; do
  if readelf -d "$file" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then fail "$file has a run path into the build tree"; fi
done
env -u LD_LIBRARY_PATH ldd "$prefix/bin/zrnctl" >"$work/ldd.log"
for library in libzrnconfigmanager.so.1 libhlvsettings.so.1 libhlvsslsdk.so.1; do
  grep -qE "^\s*$library => $prefix/" "$work/ldd.log" || { cat "$work/ldd.log"; fail "zrnctl does not find $library in the prefix"; }
done
for header in config_manager.h ftu_processor_interface.h config_manager_interface.h return_codes.h; do
  [ -f "$prefix/include/zrn/$header" ] || fail "include/zrn/$header is not installed"
done

# The man page and the bash completion know every command the tool has.
commands=$("$prefix/bin/zrnctl" --help | awk '/^Subcommands:/ { inside = 1; next } /^[^ ]/ { inside = 0 } inside && NF { print $1 }')
[ -n "$commands" ] || fail "zrnctl --help lists no commands"
man_page=$(gzip -dc "$prefix/share/man/man1/zrnctl.1.gz")
for command in $commands; do
  grep -qE "^\.(B|BI|BR) \"?$command( |\"|$)" <<<"$man_page" || fail "the man page does not describe '$command'"
done
complete_words() {  # the words of a command line, the last one being completed
  PATH=$prefix/bin:$PATH bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zrnctl; echo "${COMPREPLY[*]}"' \
    completion "$prefix/share/bash-completion/completions/zrnctl" "$@"
}
[ "$(complete_words zrnctl '')" = "${commands//$'\n'/ }" ] || fail "completion of a command gives '$(complete_words zrnctl '')'"
[ "$(complete_words zrnctl --json sy)" = sync ] || fail "'zrnctl --json sy' completes to '$(complete_words zrnctl --json sy)'"
[ "$(complete_words zrnctl settings fl)" = flag ] || fail "'zrnctl settings fl' completes to '$(complete_words zrnctl settings fl)'"
[ "$(complete_words zrnctl bootstrap --em)" = --email ] || fail "'zrnctl bootstrap --em' completes to '$(complete_words zrnctl bootstrap --em)'"
[ "$(complete_words zrnctl settings flag configManagerEnabled '')" = "on off" ] || fail "a flag's state does not complete"

# The README's samples as they stand, built against the installation both ways.
extract_readme_samples "$repo" "$work/samples"
export PKG_CONFIG_PATH=$libdir/pkgconfig
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(pkg-config --modversion zrnconfigmanager)" = "$version" ] ||
  fail "pkg-config gives version $(pkg-config --modversion zrnconfigmanager), not $version"
build_samples_with_pkg_config "$work/samples" "$work/pkg-config"
build_samples_with_cmake "$work/samples" "$work/cmake" "$prefix"

# A program built with pkg-config finds the library through the loader's path; one built
# with CMake carries the path to it.
start_local_service "$service_program" "$work" "$readme_story"
zrnctl=$prefix/bin/zrnctl
run_samples "$zrnctl" "$work/pkg-config" "LD_LIBRARY_PATH=$libdir"
run_samples "$zrnctl" "$work/cmake" --unset=LD_LIBRARY_PATH
run_csharp_sample "$zrnctl" "$work/samples" "$work/csharp" "$libdir"
# The installed zrnctl finds the installed trace catalogue and gives every message its text.
env -u HLV_TRACE_CATALOGUE "$zrnctl" --json trace "$work/cmake/trace.jsonl" >"$work/decoded.json" ||
  fail "the installed zrnctl cannot read a trace: $(cat "$work/decoded.json")"
undecoded=$(python3 "$repo/tests/support/undecoded_messages.py" "$work/decoded.json") ||
  fail "the installed zrnctl's decoded trace is not a JSON document"
[ -z "$undecoded" ] || fail "trace messages without a text from the installed catalogue: $undecoded"
echo "install test: installed, the README's samples built with pkg-config and find_package and run against the local service"
