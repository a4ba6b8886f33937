#!/usr/bin/env bash
# bench/fleet/run.sh: builds the fleet simulator in Release (build-bench/, ccache) and runs
# it for 10 000 and for 1 000 000 clients: a 6-hour interval, every client bootstrapped in
# the same minute, a week of steady polling, a one-hour outage, the recovery. Prints the
# Markdown tables and writes the charts beside this script (fleet-10000.svg,
# fleet-1000000.svg). Exits non-zero when a target is missed. Extra arguments go to every
# run (see fleet_simulator.cpp).
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/build_bench.sh
build_bench fleet_simulator

status=0
for clients in 10000 1000000; do
  "$build"/bench/fleet/fleet_simulator --clients "$clients" --svg "bench/fleet/fleet-$clients.svg" "$@" || status=$?
done
exit "$status"
