#!/usr/bin/env bash
# bench/run.sh: builds the benchmarks in Release (build-bench/, ccache) and prints one
# Markdown table of every figure beside its reference, measured in the same run. Without
# arguments it also writes that table, with the machine, its load and the TLS group, into
# README.md between the markers <!-- bench:begin --> and <!-- bench:end -->. Exits non-zero
# when a target is missed, a case reports an error or a benchmark program fails.
#   ZRN_BENCH_REPETITIONS          repetitions of the in-process cases (default 5; medians shown)
#   ZRN_BENCH_NETWORK_REPETITIONS  repetitions of the network cases (default 3)
#   ZRN_BENCH_IDLE_SECONDS         how long the idle polling process is watched (default 180)
# Extra arguments go to every benchmark program (e.g. a filter); the README is then left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
. bench/build_bench.sh
build_bench
bench=$build/bench
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A result file standing for a program that did not finish, so that its row fails.
failed_result() {  # failed_result OUT NAME WHY
  python3 -c 'import json, sys; print(json.dumps({"benchmarks": [{"name": sys.argv[1], "run_type": "iteration",
    "error_occurred": True, "error_message": sys.argv[2]}]}))' "$2" "$3" >"$1"
}

# Repetitions of one program are interleaved, so drift of the machine touches ours and the
# references alike. A program that fails leaves a failed result named NAME.
run() {  # run OUT NAME PROGRAM REPETITIONS [ARGS...]
  local out=$1 name=$2 program=$3 repetitions=$4 status=0
  shift 4
  "$program" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_out="$out" --benchmark_out_format=json "$@" >&2 ||
    status=$?
  [ "$status" = 0 ] || failed_result "$out" "$name" "$(basename "$program") exited with status $status"
}

# The idle process is only watched, so it runs beside everything else.
echo "== idle polling (${ZRN_BENCH_IDLE_SECONDS:-180} s, in the background)" >&2
run "$scratch/idle.json" "idle polling process|ours" "$bench/bench_idle" 1 "$@" &
idle=$!

results=()
for name in tracing validation settings_store; do
  echo "== $name" >&2
  run "$scratch/$name.json" "bench_$name" "$bench/bench_$name" "${ZRN_BENCH_REPETITIONS:-5}" "$@"
  results+=("$scratch/$name.json")
done

# Every network case (ours and its references) in a process of its own, so each starts
# from a fresh settings store, then the cases of new client processes; once with this
# machine's OpenSSL groups, once with OpenSSL's built-in ones (X25519 first).
: >"$scratch/openssl-defaults.cnf"
# A filter among the arguments picks the cases; each case's own filter then comes last.
cases=$("$bench/bench_network" --benchmark_list_tests "$@" | sed 's/|.*//' | sort -u)
n=0
for groups in machine X25519; do
  env_args=()
  note_name=
  if [ "$groups" = X25519 ]; then
    note_name=X25519
    env_args+=(OPENSSL_CONF="$scratch/openssl-defaults.cnf" ZRN_BENCH_NOTE=$note_name)
  fi
  note=${note_name:+ [$note_name]}
  while IFS= read -r case; do
    n=$((n + 1))
    # The case, then its note if any, then "|": never a longer case that begins alike (the
    # regex takes no groups or escapes, and "." stands for each bracket of the note).
    pattern="^${case}${note_name:+ .$note_name.}[|]"
    echo "== $case ($groups groups)" >&2
    case_env=("${env_args[@]}")
    # One deadline of 2 s, so that the stores that never answer cost seconds, not minutes.
    case "$case" in *"never answering"*) case_env+=(HLV_REQUEST_TIMEOUT_MS=2000) ;; esac
    env "${case_env[@]}" TMPDIR="$scratch" bash -c "$(declare -f run failed_result); run \"\$@\"" _ \
      "$scratch/network-$n.json" "$case$note|ours" "$bench/bench_network" "${ZRN_BENCH_NETWORK_REPETITIONS:-3}" \
      "$@" --benchmark_filter="$pattern"
    results+=("$scratch/network-$n.json")
  done <<<"$cases"
  echo "== new client processes ($groups groups)" >&2
  env "${env_args[@]}" TMPDIR="$scratch" bash -c "$(declare -f run failed_result); run \"\$@\"" _ \
    "$scratch/fresh-$groups.json" "new client processes$note" "$bench/bench_fresh_process" \
    "${ZRN_BENCH_NETWORK_REPETITIONS:-3}" "$@"
  results+=("$scratch/fresh-$groups.json")
done

# The 1000-store sync through nginx and through the local service, each in a process of its
# own (nginx serves documents signed once, which a later one stored would make a rollback).
for label in ours "the local service"; do
  n=$((n + 1))
  echo "== sync of 1000 stores through nginx ($label)" >&2
  TMPDIR="$scratch" bash -c "$(declare -f run failed_result); run \"\$@\"" _ "$scratch/network-$n.json" \
    "sync of 1000 stores through nginx|$label" "$bench/bench_nginx" "${ZRN_BENCH_NETWORK_REPETITIONS:-3}" "$@" \
    --benchmark_filter="through nginx.$label"
  results+=("$scratch/network-$n.json")
done

# Peak memory of a client process, with the service in a process of its own.
echo "== client process memory" >&2
TMPDIR="$scratch" bench/client_memory.sh "$build" "$scratch/memory.json" ||
  failed_result "$scratch/memory.json" "client process memory" "bench/client_memory.sh failed"
results+=("$scratch/memory.json")

wait "$idle" || true  # its failure is in its result
results+=("$scratch/idle.json")
verdict=0
python3 bench/report.py "${results[@]}" >"$scratch/table.md" || verdict=$?
cat "$scratch/table.md"
minutes=$(( ($(date +%s) - started + 30) / 60 ))
echo "bench/run.sh took about $minutes min" >&2

if [ $# -eq 0 ]; then
  cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
  memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
  system=$(. /etc/os-release && echo "$PRETTY_NAME")
  {
    echo "Measured by \`bench/run.sh\` on $(date -u +%Y-%m-%d) at commit $(git rev-parse --short HEAD)$(
      git diff --quiet HEAD -- . ':!README.md' 2>/dev/null || echo ' with changes'): $cpu, $(nproc) cores, $memory, $system;"
    load_at_end=$(cut -d' ' -f1-3 /proc/loadavg)
    echo "load average (1, 5, 15 min) $load_at_start at the start and $load_at_end at the end$(
      awk -v cores="$(nproc)" '$1 > cores / 4 { found = 1 } END { if (found) print " (busy with other work, so the figures are noisy)" }' \
        <<<"${load_at_start%% *}
${load_at_end%% *}");"
    echo "medians of ${ZRN_BENCH_REPETITIONS:-5} interleaved repetitions in process and" \
      "${ZRN_BENCH_NETWORK_REPETITIONS:-3} for the network cases; the run took about $minutes minutes."
    echo
    cat "$scratch/table.md"
  } >"$scratch/block.md"
  python3 - "$scratch/block.md" README.md <<'EOF'
import sys
block, readme = sys.argv[1], sys.argv[2]
begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
text = open(readme).read()
if text.count(begin) != 1 or text.count(end) != 1 or text.index(begin) > text.index(end):
    sys.exit("bench/run.sh: README.md needs one " + begin + " before one " + end)
head, rest = text.split(begin)
tail = rest.split(end)[1]
open(readme, "w").write(head + begin + "\n" + open(block).read() + end + tail)
EOF
  echo "README.md: the table of this run written between its markers" >&2
fi
exit "$verdict"
