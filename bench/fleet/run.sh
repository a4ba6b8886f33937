#!/usr/bin/env bash
# bench/fleet/run.sh: builds the fleet simulator in Release (build-bench/, ccache) and runs
# it for 10 000 and for 1 000 000 clients: a 6-hour interval, every client bootstrapped in
# the same minute, a week of steady polling, a one-hour outage, the recovery. Prints the Markdown tables
# and writes the charts beside this script (fleet-10000.svg, fleet-1000000.svg). Exits
# non-zero when a target is missed. Extra arguments go to every run (see fleet_simulator.cpp).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh
build=build-bench
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZRN_BUILD_BENCH=ON -DZRN_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fleet_simulator -j "$(nproc)" >/dev/null

status=0
for clients in 10000 1000000; do
  "$build"/bench/fleet/fleet_simulator --clients "$clients" --svg "bench/fleet/fleet-$clients.svg" "$@" || status=$?
done
exit "$status"
