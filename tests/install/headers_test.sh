#!/usr/bin/env bash
# The installed headers as callers compile them, through pkg-config: the C++ headers
# warning-free with GCC and clang in C++17 and C++20, the C header as C99 and C11, and every
# C++ header in C++14 stopped by the one clear "C++17 required"; through find_package, the
# target asks for C++17 of a compiler whose default is older (clang 14's C++14).
#
# Usage: headers_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zrn-headers-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "headers test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$work/prefix" -name zrnconfigmanager.pc)")
read -ra cflags <<<"$(pkg-config --cflags zrnconfigmanager)"
includes=$work/prefix/include/zrn
headers=()
for header in "$includes"/*.h; do headers+=("${header##*/}"); done
[ ${#headers[@]} -gt 10 ] || fail "only ${#headers[@]} headers installed"

printf '#include "zrn/%s"\n' "${headers[@]}" >"$work/all_headers.cpp"
printf '#include "zrn/config_manager.h"\nint main(void) { return HlvRemoveOverridePollingInterval(); }\n' >"$work/c_caller.c"
warnings=(-Wall -Wextra -Wpedantic -Werror)
for compiler in g++ clang++; do
  for standard in c++17 c++20; do
    "$compiler" -std="$standard" "${warnings[@]}" "${cflags[@]}" -fsyntax-only "$work/all_headers.cpp" ||
      fail "the headers do not compile warning-free with $compiler -std=$standard"
  done
done
for compiler in gcc clang; do
  for standard in c99 c11; do
    "$compiler" -std="$standard" "${warnings[@]}" "${cflags[@]}" -fsyntax-only "$work/c_caller.c" ||
      fail "zrn/config_manager.h does not compile warning-free with $compiler -std=$standard"
  done
done

# C++14: a caller is told what it lacks, by every header (the preprocessor meets the guard).
if clang++ -std=c++14 "${cflags[@]}" -c "$work/all_headers.cpp" -o "$work/all_headers.o" 2>"$work/cxx14.log"; then
  fail "the headers compile as C++14"
fi
grep -q 'error: "zrnconfigmanager: C++17 required' "$work/cxx14.log" || { cat "$work/cxx14.log"; fail "C++14 is not told that C++17 is required"; }
for header in "${headers[@]}"; do
  clang++ -std=c++14 -x c++ "${cflags[@]}" -E "$includes/$header" -o /dev/null 2>"$work/header.log" || true
  grep -q 'C++17 required' "$work/header.log" || fail "zrn/$header in C++14 does not say that C++17 is required"
done
mkdir "$work/cmake"
cp "$work/all_headers.cpp" "$work/cmake/"
printf '%s\n' 'cmake_minimum_required(VERSION 3.16)' 'project(headers LANGUAGES CXX)' \
  'find_package(ZrnConfigManager 1 REQUIRED)' 'add_library(headers OBJECT all_headers.cpp)' \
  'target_link_libraries(headers PRIVATE ZrnConfigManager::zrnconfigmanager)' >"$work/cmake/CMakeLists.txt"
cmake -S "$work/cmake" -B "$work/cmake/build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cmake/build" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "the CMake target does not bring C++17 to clang++"; }
echo "headers test: ${#headers[@]} headers warning-free in C++17 and C++20 (GCC, clang), the C header in C99 and C11; C++14 told; the CMake target brings C++17"
