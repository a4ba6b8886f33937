#!/usr/bin/env bash
# bench/run.sh: builds the benchmarks in Release (build-bench/, ccache) and prints one
# Markdown table of every figure beside its reference, measured in the same run. Exits
# non-zero when a target is missed. ZRN_BENCH_REPETITIONS sets the repetitions (default 5;
# the table shows medians); extra arguments go to every benchmark (e.g. a filter).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-bench
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZRN_BUILD_BENCH=ON -DZRN_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

results=()
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  out=$build/$(basename "$program").json
  echo "== $(basename "$program")" >&2
  # Repetitions of the benchmarks of one program are interleaved, so drift of the machine
  # touches ours and the reference alike.
  "$program" --benchmark_repetitions="${ZRN_BENCH_REPETITIONS:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
  results+=("$out")
done
python3 bench/report.py "${results[@]}"
