#!/usr/bin/env bash
# bench/fleet/run.sh: builds the fleet simulator in Release (build-bench/, ccache) and runs it
# for a million clients with a 6-hour interval: fleets bootstrapped in one minute, over a day
# and over a week, each incident placed over a whole cycle (see fleet_simulator.cpp). Prints
# the tables, writes them with the chart (bench/fleet/fleet.svg) into README.md between the
# fleet markers, and exits non-zero when a target is missed (the README then shows the FAIL).
# Extra arguments go to the simulator: --threads T (default: up to 4), --clients N, ...
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/build_bench.sh
build_bench fleet_simulator

tables=$(mktemp)
trap 'rm -f "$tables"' EXIT
status=0
"$build"/bench/fleet/fleet_simulator --svg bench/fleet/fleet.svg --markdown "$tables" "$@" || status=$?
# 0: every target met, 1: one missed; anything else wrote no tables.
if [ "$status" -gt 1 ] || [ ! -s "$tables" ]; then exit "$status"; fi

python3 - "$tables" README.md <<'PY'
import sys
tables, readme = sys.argv[1], sys.argv[2]
begin, end = "<!-- fleet:begin -->", "<!-- fleet:end -->"
text = open(readme, encoding="utf-8").read()
if text.count(begin) != 1 or text.count(end) != 1 or text.index(begin) > text.index(end):
    sys.exit("bench/fleet/run.sh: README.md needs one " + begin + " before one " + end)
generated = open(tables, encoding="utf-8").read().rstrip("\n")
chart = "![Requests a minute around a one-hour outage at its worst placement](bench/fleet/fleet.svg)"
head, rest = text.split(begin)
_, tail = rest.split(end)
open(readme, "w", encoding="utf-8").write(head + begin + "\n" + generated + "\n\n" + chart + "\n" + end + tail)
PY
exit "$status"
