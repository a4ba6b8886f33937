#!/usr/bin/env bash
# Builds and runs every test with ctest, then again under the sanitizers, then fuzzes each
# fuzz target briefly. Installs what it needs first.
#
# Stages, each in a build folder of its own so that a warm rerun only rebuilds what changed:
#   plain    build/        the whole suite
#   asan     build-asan/   the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     build-tsan/   the tests labelled "concurrency" under ThreadSanitizer
#   fuzz     build-fuzz/   every fuzz target for ZRN_FUZZ_SECONDS seconds (default 20)
# ZRN_TEST_STAGES="plain asan" runs only the stages named; ZRN_JOBS sets the parallel jobs
# (default: every processor). Every stage runs even when an
# earlier one failed; the script fails when any did.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${ZRN_JOBS:-$(nproc)}
stages=${ZRN_TEST_STAGES:-plain asan tsan fuzz}
fuzz_seconds=${ZRN_FUZZ_SECONDS:-20}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# halt_on_error makes a report fail its test even where the program would go on. The
# suppressions cover only third-party noise; each says why.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

configure() {  # folder, cmake arguments...
  local dir=$1; shift
  echo "== $dir: configure and build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
}

# Sanitized builds are unoptimised (ASan) or lightly optimised (TSan): UBSan's checks at -O2
# make the heaviest Boost.Asio units take four times as long to compile, and the tests
# spend their time waiting on the network, not computing.
asan_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" -DCMAKE_C_FLAGS_DEBUG="-O0 -g")
tsan_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1")

run_ctest() {  # folder, ctest arguments...
  local dir=$1; shift
  echo "== $dir: test"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@")
}

# Test executables whose zrn_add_test call carries the label "concurrency", so the
# ThreadSanitizer stage builds only those (and what they link) instead of the whole tree.
concurrency_targets() {
  python3 - <<'EOF'
import pathlib, re
for f in sorted(pathlib.Path("tests").rglob("CMakeLists.txt")):
    for call in re.findall(r"zrn_add_test\s*\(([^)]*)\)", f.read_text()):
        words = call.split()
        if "LABELS" in words and "concurrency" in words[words.index("LABELS") + 1:]:
            print(words[0])
EOF
}

stage_plain() {
  configure build
  cmake --build build -j "$jobs"
  run_ctest build
}

# Tests in which a program that is not ours (the Python interpreter, Mono) loads the library.
foreign_callers='^exports_(ctypes|dotnet)_'

stage_asan() {
  configure build-asan -DZRN_SANITIZE=address "${asan_flags[@]}"
  cmake --build build-asan -j "$jobs"
  run_ctest build-asan -E "$foreign_callers"
  # Python and Mono load the library into programs built without the sanitizers: their
  # runtime is preloaded, and leak checking is left off since both keep their memory on
  # purpose at exit.
  LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
    ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" run_ctest build-asan -R "$foreign_callers"
}

stage_tsan() {
  local targets
  targets=$(concurrency_targets)
  if [ -z "$targets" ]; then
    echo "== build-tsan: no test carries the label concurrency"
    return 0
  fi
  configure build-tsan -DZRN_SANITIZE=thread "${tsan_flags[@]}"
  # shellcheck disable=SC2086 # one word per target
  cmake --build build-tsan -j "$jobs" --target $targets
  run_ctest build-tsan -L concurrency
}

stage_fuzz() {
  fuzz/run.sh "$fuzz_seconds"
}

failed=()
timings=()
for stage in $stages; do
  start=$SECONDS
  # A subshell outside any condition, so that errexit holds inside the stage.
  set +e
  (set -e; "stage_$stage")
  status=$?
  set -e
  [ $status -eq 0 ] || failed+=("$stage")
  timings+=("$stage $((SECONDS - start)) s")
done

echo "== timings: ${timings[*]/%/;}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed stages: ${failed[*]}" >&2
  exit 1
fi
echo "== all stages passed"
