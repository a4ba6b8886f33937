#!/usr/bin/env bash
# bench/run.sh: builds the benchmarks in Release (build-bench/, ccache) and prints one
# Markdown table of every figure beside its reference, measured in the same run. Exits
# non-zero when a target is missed.
#   ZRN_BENCH_REPETITIONS          repetitions of the in-process cases (default 5; medians shown)
#   ZRN_BENCH_NETWORK_REPETITIONS  repetitions of the network cases (default 3)
#   ZRN_BENCH_IDLE_SECONDS         how long the idle polling process is watched (default 180)
# Extra arguments go to every benchmark program (e.g. a filter).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/build_bench.sh
build_bench
bench=$build/bench
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Repetitions of one program are interleaved, so drift of the machine touches ours and the
# references alike.
run() {  # run OUT PROGRAM REPETITIONS [ARGS...]
  local out=$1 program=$2 repetitions=$3
  shift 3
  "$program" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
}

# The idle process is only watched, so it runs beside everything else.
echo "== idle polling (${ZRN_BENCH_IDLE_SECONDS:-180} s, in the background)" >&2
run "$scratch/idle.json" "$bench/bench_idle" 1 "$@" &
idle=$!

results=()
for name in tracing validation settings_store; do
  echo "== $name" >&2
  run "$scratch/$name.json" "$bench/bench_$name" "${ZRN_BENCH_REPETITIONS:-5}" "$@"
  results+=("$scratch/$name.json")
done

# Every network case (ours and its references) in a process of its own, so each starts
# from a fresh settings store; once with this machine's OpenSSL groups, once with OpenSSL's
# built-in ones (X25519 first).
: >"$scratch/openssl-defaults.cnf"
cases=$("$bench/bench_network" --benchmark_list_tests | sed 's/|.*//' | sort -u)
n=0
for groups in machine X25519; do
  while IFS= read -r case; do
    n=$((n + 1))
    # The case, then "|" or its " [X25519]" note (the regex takes no groups or escapes).
    pattern="^${case}[| []"
    echo "== $case ($groups groups)" >&2
    env_args=()
    [ "$groups" = X25519 ] && env_args+=(OPENSSL_CONF="$scratch/openssl-defaults.cnf" ZRN_BENCH_NOTE=X25519)
    # One deadline of 2 s, so that the stores that never answer cost seconds, not minutes.
    case "$case" in *"never answering"*) env_args+=(HLV_REQUEST_TIMEOUT_MS=2000) ;; esac
    env "${env_args[@]}" TMPDIR="$scratch" bash -c "$(declare -f run); run \"\$@\"" _ \
      "$scratch/network-$n.json" "$bench/bench_network" "${ZRN_BENCH_NETWORK_REPETITIONS:-3}" \
      --benchmark_filter="$pattern" "$@"
    results+=("$scratch/network-$n.json")
  done <<<"$cases"
done

# The 1000-store sync through nginx and through the local service, each in a process of its
# own (nginx serves documents signed once, which a later one stored would make a rollback).
for label in ours "the local service"; do
  n=$((n + 1))
  echo "== sync of 1000 stores through nginx ($label)" >&2
  TMPDIR="$scratch" bash -c "$(declare -f run); run \"\$@\"" _ "$scratch/network-$n.json" "$bench/bench_nginx" \
    "${ZRN_BENCH_NETWORK_REPETITIONS:-3}" --benchmark_filter="through nginx.$label" "$@"
  results+=("$scratch/network-$n.json")
done

# Peak memory of a client process, with the service in a process of its own.
echo "== client process memory" >&2
TMPDIR="$scratch" bench/client_memory.sh "$build" "$scratch/memory.json"
results+=("$scratch/memory.json")

wait "$idle"
results+=("$scratch/idle.json")
python3 bench/report.py "${results[@]}"
