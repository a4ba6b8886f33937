#!/usr/bin/env bash
# bench/sync_profile.sh [STORES]: where the time of a synchronisation of STORES stored stores
# (1000, 100 or 10) goes, on the calling thread, the fetch threads and the transport's engine
# thread: perf samples the benchmark's process (on the CPU, by library and by the module's
# functions; off it, by what each thread waited in), counting only the timed
# synchronisations. Prints Markdown tables. Needs perf with access to the scheduler's
# tracepoints (root, or a perf_event_paranoid that allows them); not part of bench/run.sh.
#   ZRN_PROFILE_SECONDS  how long the benchmark repeats the synchronisation (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
stores=${1:-1000}
case "$stores" in 10 | 100 | 1000) ;; *) echo "usage: bench/sync_profile.sh [10|100|1000]" >&2; exit 2 ;; esac
command -v perf >/dev/null || { echo "bench/sync_profile.sh: perf is not installed" >&2; exit 1; }
. bench/build_bench.sh
build_bench bench_network
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The monotonic clock in the samples, so that the benchmark's windows select them; stacks
# unwound from DWARF, since the libraries keep no frame pointers; wake-ups without one, as
# only their times are read.
echo "== perf record of the synchronisation of $stores stores" >&2
ZRN_BENCH_WINDOWS=$scratch/windows.txt TMPDIR=$scratch perf record -o "$scratch/perf.data" -k CLOCK_MONOTONIC \
  --switch-events -F 1000 -e cpu-clock -e sched:sched_switch -e 'sched:sched_wakeup/call-graph=no/' --call-graph dwarf,8192 -- \
  "$build/bench/bench_network" --benchmark_filter="^sync of $stores stores\\|ours" --benchmark_repetitions=1 \
  --benchmark_min_time="${ZRN_PROFILE_SECONDS:-2}" >&2
perf script -i "$scratch/perf.data" -F comm,pid,tid,time,period,event,trace,ip,sym,dso --ns --no-inline \
  --show-switch-events 2>/dev/null >"$scratch/script.txt"
python3 bench/sync_profile.py "$scratch/script.txt" "$scratch/windows.txt" "$stores"
