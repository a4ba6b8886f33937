#!/usr/bin/env bash
# Plays scripts/demo.sh on an existing build and checks its story: three stores discovered,
# one claimant applied, the store the service dropped removed by the sync, every message of
# the trace decoded to a text, and nothing of the demo left running. Then interrupts it as
# Ctrl-C would.
set -uo pipefail
repo=$1 build=$2
output=$(mktemp) trace=$(mktemp) decoded=$(mktemp) fake_build=$(mktemp -d)
trap 'rm -rf "$output" "$trace" "$decoded" "$fake_build"' EXIT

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
expect "the dropped store forgotten" 'gamma\.example\.org:443: forgotten: the service no longer serves it \(HTTP 404\)'
expect "the override" 'override set to 1 min'
expect "the refusal in the decoded trace" '(error|critical) +config_requester +service answered HTTP 404$'
expect "the trace summary" '^shown [1-9][0-9]* of [1-9][0-9]* messages$'
expect "the service stopped" 'local service stopped'
env -u HLV_TRACE_CATALOGUE "$build/tools/zrnctl/zrnctl" --json trace "$trace" >"$decoded" ||
  fail "zrnctl trace could not read the demo's trace"
undecoded=$(python3 "$repo/tests/support/undecoded_messages.py" "$decoded") ||
  fail "the decoded trace is not a JSON document"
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

# Ctrl-C while the demo waits for its service (one that never gets ready, and tells the test
# where the demo put its files): the demo says so, exits with 130, prints no traceback,
# stops the service and removes its folder.
mkdir -p "$fake_build/tools/zrnctl" "$fake_build/tools/local_service"
ln -s "$build/tools/zrnctl/zrnctl" "$fake_build/tools/zrnctl/zrnctl"
mkfifo "$fake_build/started"
cat >"$fake_build/tools/local_service/hlv-local-service" <<EOF
#!/usr/bin/env bash
echo "\$\$ \$*" >"$fake_build/started"
exec sleep 60
EOF
chmod +x "$fake_build/tools/local_service/hlv-local-service"
# Started as a job (a process group of its own that does not ignore SIGINT, as a script's
# background commands do), so that the signal goes to the demo's group as a terminal's
# Ctrl-C does.
set -m
ZRN_DEMO_BUILD_DIR=$fake_build "$repo/scripts/demo.sh" >"$output" 2>&1 &
demo_pid=$!
set +m
read -r service_pid arguments <"$fake_build/started"
kill -INT -- "-$demo_pid"
wait "$demo_pid"
status=$?
[ "$status" -eq 130 ] || fail "the interrupted demo exited with $status"
expect "the interruption told" '^demo: interrupted$'
if grep -q Traceback "$output"; then fail "the interrupted demo printed a traceback"; fi
if kill -0 "$service_pid" 2>/dev/null; then fail "the service of the interrupted demo (pid $service_pid) still runs"; fi
folder=$(sed -n 's/.*--story \(.*\)\/story\.json .*/\1/p' <<<"$arguments")
[ -n "$folder" ] && [ ! -e "$folder" ] || fail "the interrupted demo left its folder '$folder' behind"
echo "demo test: the story played as told, and Ctrl-C ended it cleanly"
