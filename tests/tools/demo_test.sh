#!/usr/bin/env bash
# Plays scripts/demo.sh on an existing build and checks its story: three stores discovered,
# one claimant applied, the store the service dropped removed by the sync, every message of
# the trace decoded to a text, and nothing of the demo left running.
set -uo pipefail
repo=$1 build=$2
output=$(mktemp) trace=$(mktemp) decoded=$(mktemp)
trap 'rm -f "$output" "$trace" "$decoded"' EXIT

ZRN_DEMO_BUILD_DIR=$build ZRN_DEMO_KEEP_TRACE=$trace "$repo/scripts/demo.sh" >"$output" 2>&1
status=$?
fail() { echo "demo test: $*"; echo "---- demo output"; cat "$output"; exit 1; }
[ "$status" -eq 0 ] || fail "the demo exited with $status"

expect() {  # description, extended regular expression
  grep -Eq -- "$2" "$output" || fail "missing: $1 (/$2/)"
}
expect "three stores discovered" '^3 stores for ada@example\.org:'
expect "one claimant applied" 'alpha\.example\.org:443: claims app settings \(stored and applied\)'
[ "$(grep -c ': claims app settings' "$output")" -eq 1 ] || fail "not exactly one claimant in the bootstrap"
expect "the claimant's settings in the status" '^app settings: +from https://alpha\.example\.org:443$'
expect "the dropped store removed" 'gamma\.example\.org:443: removed'
expect "the override" 'override set to 1 min'
expect "the refusal in the decoded trace" '(error|critical) +config_requester +service answered HTTP 404$'
expect "the trace summary" '^shown [1-9][0-9]* of [1-9][0-9]* messages$'
expect "the service stopped" 'local service stopped'
env -u HLV_TRACE_CATALOGUE "$build/tools/zrnctl/zrnctl" --json trace "$trace" >"$decoded" ||
  fail "zrnctl trace could not read the demo's trace"
undecoded=$(python3 - "$decoded" <<'EOF'
import json, sys
messages = json.load(open(sys.argv[1], encoding="utf-8"))["messages"]
print(" ".join(f"{m['component']}#{m['message']}" for m in messages if "text" not in m) if messages else "none")
EOF
) || fail "the decoded trace is not a JSON document"
[ -z "$undecoded" ] || fail "trace messages without a text: $undecoded"
# After the sync the status lists two stores, not gamma.
after_sync=$(sed -n '/zrnctl sync/,$p' "$output")
grep -q '^stores (2):' <<<"$after_sync" || fail "the status after the sync does not list two stores"

pid=$(sed -n 's/.*listening on .* (pid \([0-9]*\)).*/\1/p' "$output" | head -1)
[ -n "$pid" ] || fail "the demo did not say which process served"
if kill -0 "$pid" 2>/dev/null; then fail "the local service (pid $pid) still runs"; fi
folder=$(sed -n 's/^   settings store \(.*\)\/settings\.db, .*/\1/p' "$output" | head -1)
[ -n "$folder" ] || fail "the demo did not say where its files were"
if pgrep -f "$folder/" >/dev/null; then fail "a process of the demo still runs"; fi
[ ! -e "$folder" ] || fail "the demo left its folder $folder behind"
echo "demo test: the story played as told"
