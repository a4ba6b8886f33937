#!/usr/bin/env bash
# fuzz/run.sh SECONDS: builds every fuzz target (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds from its seed corpus in
# fuzz/corpus/<target>/. Fails when any target crashes, leaks or times out; prints each
# target's executions per second and coverage.
#
# The corpus that a run grows is kept in build-fuzz/corpus/<target>/ (outside the repository)
# so that later runs go on from it; crash inputs land in build-fuzz/artifacts/.
# ZRN_FUZZ_JOBS targets run at once (default: half the processors, at least one).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS}
build=build-fuzz
jobs=${ZRN_FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
echo "== $build: configure and build"
# -O1 with line tables only: what libFuzzer's own guide suggests, and much quicker to build
# than full debug information.
cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${ZRN_JOBS:-$(nproc)}"

# A report of either sanitizer ends the run as a crash; leaks are checked by libFuzzer.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1"

mkdir -p "$build/artifacts" "$build/logs"
run_target() {  # name
  local name=$1 corpus=$build/corpus/$1
  mkdir -p "$corpus"
  "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus" "fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1
}

targets=()
for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
echo "== fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"

declare -A status
running=()
for name in "${targets[@]}"; do
  [ -x "$build/fuzz_$name" ] || { echo "fuzz: no target fuzz_$name for fuzz/corpus/$name" >&2; exit 1; }
  run_target "$name" &
  running+=("$!:$name")
  if [ ${#running[@]} -ge "$jobs" ]; then
    entry=${running[0]}; running=("${running[@]:1}")
    if wait "${entry%%:*}"; then status[${entry#*:}]=ok; else status[${entry#*:}]=FAILED; fi
  fi
done
for entry in "${running[@]}"; do
  if wait "${entry%%:*}"; then status[${entry#*:}]=ok; else status[${entry#*:}]=FAILED; fi
done

failed=0
printf '%-22s %-7s %12s %10s %8s %8s\n' target result executions "exec/s" cov ft
for name in "${targets[@]}"; do
  log=$build/logs/$name.log
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  printf '%-22s %-7s %12s %10s %8s %8s\n' "$name" "${status[$name]}" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "${cov:--}" "${ft:--}"
  if [ "${status[$name]}" != ok ]; then
    failed=1
    echo "---- $log (end)" >&2
    tail -60 "$log" >&2
  fi
done
exit $failed
