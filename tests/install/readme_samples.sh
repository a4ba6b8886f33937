# shellcheck shell=bash
# Sourced by the installation tests: the README's samples, taken from the README as they
# stand, built against an installation with pkg-config and with find_package, and run
# against the local service on the README's story, after which the installed zrnctl must
# show what they did. The caller sources tests/support/local_service.sh and defines fail.

# The README's story, the demo's: example.org lists three stores, alpha claims the app
# settings.
readme_story='{
  "domains": {"example.org": ["https://alpha.example.org", "https://beta.example.org", "https://gamma.example.org"]},
  "stores": {"https://alpha.example.org:443": {"tessary": {"useForAppConfig": true, "appSettings": {"windows": {"root": {"theme": "dark"}}}}},
             "https://beta.example.org:443": {"tessary": {"useForAppConfig": false, "catalogue": "beta"}},
             "https://gamma.example.org:443": {"tessary": {"catalogue": "gamma"}}}}'

# extract_readme_samples REPO FOLDER: the C, C++, CMake and C# blocks, under the names the
# README gives them.
extract_readme_samples() {
  local repo=$1 folder=$2 name file
  mkdir -p "$folder"
  for name in c:sync_now.c cpp:set_up.cpp cmake:CMakeLists.txt csharp:config_manager.cs; do
    python3 "$repo/tests/support/readme_sample.py" "$repo/README.md" "${name%%:*}" "$folder/${name#*:}" ||
      fail "the README has no ${name%%:*} sample"
  done
}

# build_samples_with_pkg_config SAMPLES FOLDER: as README's command lines do, with the
# caller's pkg-config search path.
build_samples_with_pkg_config() {
  local samples=$1 folder=$2 flags
  mkdir -p "$folder"
  read -ra flags <<<"$(pkg-config --cflags --libs zrnconfigmanager)" || fail "pkg-config does not know zrnconfigmanager"
  cc "$samples/sync_now.c" "${flags[@]}" -o "$folder/sync_now" || fail "the C sample does not build with pkg-config"
  c++ -std=c++17 "$samples/set_up.cpp" "${flags[@]}" -o "$folder/set_up" || fail "the C++ sample does not build with pkg-config"
}

# build_samples_with_cmake SAMPLES FOLDER PREFIX: the README's CMakeLists.txt beside the
# samples, configured with the installation's prefix.
build_samples_with_cmake() {
  local samples=$1 folder=$2 prefix=$3
  mkdir -p "$folder/source"
  cp "$samples/sync_now.c" "$samples/set_up.cpp" "$samples/CMakeLists.txt" "$folder/source/"
  cmake -S "$folder/source" -B "$folder" -DCMAKE_PREFIX_PATH="$prefix" >"$folder/cmake.log" 2>&1 &&
    cmake --build "$folder" >>"$folder/cmake.log" 2>&1 || { cat "$folder/cmake.log"; fail "the samples do not build with find_package"; }
}

# run_sample EXPECTED [NAME=VALUE | --unset=NAME]... COMMAND...: runs it with env, and it
# must exit 0 and print a line matching EXPECTED (an extended regular expression).
run_sample() {
  local status=0 output
  output=$(env "${@:2}" 2>&1) || status=$?
  [ "$status" -eq 0 ] && grep -Eq "$1" <<<"$output" || fail "'${*:2}' exited with $status, printed: $output"
}

# run_samples ZRNCTL FOLDER [NAME=VALUE | --unset=NAME]...: the first set-up of the C++ sample and the C
# sample's forced sync, on a settings store of their own (a second e-mail bootstrap would meet
# a stored claimant), with a trace; then zrnctl's status must show the three stores kept, the
# claimant and the override. The local service is running.
run_samples() {
  local zrnctl=$1 folder=$2
  shift 2
  export HLV_SETTINGS_STORE=$folder/settings.db
  "$zrnctl" settings flag configManagerEnabled on >/dev/null || fail "the installed zrnctl cannot switch the feature flag"
  run_sample '^set-up of ada@example\.org: 0$' "$@" "$folder/set_up"
  run_sample '^forced sync: 0$' "$@" "HLV_TRACE=level=4,file=$folder/trace.jsonl" "$folder/sync_now"
  "$zrnctl" status >"$folder/status.log" || { cat "$folder/status.log"; fail "the installed zrnctl status failed"; }
  grep -q '^stores (3):' "$folder/status.log" && grep -q 'https://alpha.example.org:443  claims app settings' "$folder/status.log" &&
    grep -q 'override: 1 min' "$folder/status.log" || { cat "$folder/status.log"; fail "the status does not show the samples' work"; }
}

# run_csharp_sample ZRNCTL SAMPLES FOLDER LIBDIR: the README's C# program compiled as it
# stands by Mono's compiler and run on a settings store of its own, finding the library in
# LIBDIR through the loader's path, as the README says.
run_csharp_sample() {
  local zrnctl=$1 samples=$2 folder=$3 libdir=$4
  mkdir -p "$folder"
  mcs -nologo -warnaserror -out:"$folder/config_manager.exe" "$samples/config_manager.cs" >"$folder/mcs.log" 2>&1 ||
    { cat "$folder/mcs.log"; fail "Mono's compiler does not compile the README's C# program"; }
  HLV_SETTINGS_STORE=$folder/settings.db "$zrnctl" settings flag configManagerEnabled on >/dev/null ||
    fail "the installed zrnctl cannot switch the feature flag"
  run_sample '^set-up of ada@example\.org: 0, app settings from https://alpha\.example\.org:443$' \
    "HLV_SETTINGS_STORE=$folder/settings.db" "LD_LIBRARY_PATH=$libdir" mono "$folder/config_manager.exe"
}
