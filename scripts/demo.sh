#!/usr/bin/env bash
# The end-to-end demonstration. On a fresh machine: installs what the build needs, builds the
# command-line tool and the local HTTPS service in build-demo/, and then plays one story
# against the service on 127.0.0.1 with zrnctl:
#   an organisation (example.org) with three stores, one of which claims the app settings;
#   discovery by e-mail, bootstrap by e-mail, status; then the service stops serving one
#   store, and a forced sync removes it; the polling interval override; the decoded trace.
# Everything it writes lives in a temporary folder (settings store, staging switch file,
# trace, story), and nothing is left running when it ends, however it ends.
#
# ZRN_DEMO_BUILD_DIR=<folder> uses an existing build instead of installing and building;
# ZRN_DEMO_KEEP_TRACE=<file> keeps a copy of the trace there.
set -euo pipefail
cd "$(dirname "$0")/.."

trap 'echo; echo "demo: interrupted" >&2; exit 130' INT TERM

# The build runs in one go, so that its parts compile side by side; it says when each part is
# done, and the compiler's output goes to a log that is shown when the build fails.
build_failed() {
  tail -n 30 "$build_log" >&2
  echo "demo: the build failed; the whole log is $build_log" >&2
  exit 1
}
build_progress() {  # reads the build's output: a line for each part done, all of it to the log
  local line compiled=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$build_log"
    if [[ $line =~ \ Built\ target\ (.+)$ ]]; then
      echo "   built ${BASH_REMATCH[1]} ($((SECONDS - build_start)) s)"
    elif [[ $line == *" Building C"*" object "* ]] && ((++compiled % 10 == 0)); then
      echo "   compiling: $compiled sources so far ($((SECONDS - build_start)) s)"
    fi
  done
}

if [ -n "${ZRN_DEMO_BUILD_DIR:-}" ]; then
  build=$ZRN_DEMO_BUILD_DIR
else
  scripts/install-deps.sh
  build=build-demo
  build_log=$build/demo-build.log
  mkdir -p "$build"
  : >"$build_log"
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  echo "== building the tool and the local service in $build (a few minutes the first time)"
  build_start=$SECONDS
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRN_BUILD_TESTS=OFF "${launcher[@]}" >>"$build_log" 2>&1 ||
    build_failed
  echo "   configured ($((SECONDS - build_start)) s)"
  cmake --build "$build" -j "$(nproc)" --target zrnctl hlv-local-service 2>&1 | build_progress || build_failed
fi
zrnctl_program=$build/tools/zrnctl/zrnctl
service_program=$build/tools/local_service/hlv-local-service
for program in "$zrnctl_program" "$service_program"; do
  [ -x "$program" ] || { echo "demo: $program is missing; build it or unset ZRN_DEMO_BUILD_DIR" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zrn-demo.XXXXXX")
service_pid=
stop_service() {
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    echo "== local service stopped (pid $service_pid)"
    service_pid=
  fi
}
cleanup() {
  stop_service
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 30 seconds for a condition, checking that the service still runs.
wait_for() {  # description, command...
  local what=$1; shift
  for _ in $(seq 300); do
    "$@" && return 0
    kill -0 "$service_pid" 2>/dev/null || { echo "demo: the local service ended while $what" >&2; cat "$work/service.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "demo: timed out while $what" >&2
  exit 1
}

# The story: example.org lists three stores. alpha claims the app settings and carries them;
# beta and gamma carry other configuration only.
write_story() {  # the stores to tell, from: alpha beta gamma
  python3 - "$work/story.json" "$@" <<'EOF'
import json, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)  # Ctrl-C ends it quietly, as it does other programs
path, told = sys.argv[1], sys.argv[2:]
documents = {
    "alpha": {"tessary": {"useForAppConfig": True,
                          "appSettings": {"windows": {"root": {"theme": "dark", "autoUpdate": True},
                                                      "vantel": {"proxy": "auto"}}}},
              "url": "https://alpha.example.org:443"},
    "beta": {"tessary": {"useForAppConfig": False, "catalogue": "beta"}},
    "gamma": {"tessary": {"catalogue": "gamma"}},
}
urls = {name: "https://%s.example.org:443" % name for name in documents}
story = {"domains": {"example.org": [urls[name] for name in told]},
         "stores": {urls[name]: documents[name] for name in told}}
with open(path + ".partial", "w") as out:
    json.dump(story, out, indent=1)
import os
os.replace(path + ".partial", path)
EOF
}

state_value() {  # member of the service's state file
  python3 -c 'import json, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/state.json" "$1"
}

step=0
zrnctl() {  # runs the tool as a reader would type it, and stops the demo on an unexpected code
  local expected=$1; shift
  step=$((step + 1))
  echo
  echo "== $step. zrnctl $*"
  local status=0
  "$zrnctl_program" "$@" || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "demo: 'zrnctl $*' exited with $status, expected $expected" >&2
    exit 1
  fi
}

echo "== starting the local HTTPS service (story: example.org with alpha, beta and gamma)"
write_story alpha beta gamma
"$service_program" --story "$work/story.json" --state-file "$work/state.json" >"$work/service.log" 2>&1 &
service_pid=$!
wait_for "starting the service" test -s "$work/state.json"
origin=$(state_value origin)
echo "   listening on $origin (pid $service_pid)"

# The tool and the module see only this demo's files and this service.
export HLV_SETTINGS_STORE=$work/settings.db
export HLV_MACHINE_REGISTRY=$work/machine.reg
export HLV_PRODUCTION_URL=$origin
export HLV_STAGING_URL=$origin
export SSL_CERT_FILE
SSL_CERT_FILE=$(state_value trusted_root_file)
unset SSL_CERT_DIR
export HLV_TRACE=level=4,flags=1,file=$work/trace.jsonl
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_LOCAL_MACHINE\Software\Halvane\GlobalAppConfig]' '"EnableAppConfigStagingEnv"=dword:00000000' >"$HLV_MACHINE_REGISTRY"
echo "   settings store $HLV_SETTINGS_STORE, staging switch $HLV_MACHINE_REGISTRY (off)"

zrnctl 8 discover ada@example.org
zrnctl 0 settings flag configManagerEnabled on
zrnctl 0 discover ada@example.org
zrnctl 0 bootstrap --email ada@example.org
zrnctl 0 status

echo
echo "== the service stops serving gamma (story rewritten, SIGHUP)"
reloads=$(grep -c 'story re-read' "$work/service.log" || true)
write_story alpha beta
kill -HUP "$service_pid"
story_reread() { [ "$(grep -c 'story re-read' "$work/service.log" || true)" -gt "$reloads" ]; }
wait_for "re-reading the story" story_reread
echo "   re-read"

zrnctl 0 sync
zrnctl 0 interval --override 60000
zrnctl 0 status
# What went wrong during the run (gamma answered 404); without --level every message shows.
zrnctl 0 trace "$work/trace.jsonl" --level 2
[ -z "${ZRN_DEMO_KEEP_TRACE:-}" ] || cp "$work/trace.jsonl" "$ZRN_DEMO_KEEP_TRACE"

echo
stop_service
echo "== demo finished: every step gave the code it should"
