# shellcheck shell=bash
# Sourced by the tests that drive installed or built programs from a shell: starts
# hlv-local-service on a story in a folder of the test's own, and points the module in this
# shell's children at it and at a settings store in that folder. The service ends with the
# shell that started it.

# start_local_service PROGRAM FOLDER STORY_JSON
start_local_service() {
  local program=$1 folder=$2
  printf '%s\n' "$3" >"$folder/story.json"
  exec {local_service_output}< <(exec "$program" --story "$folder/story.json" --state-file "$folder/state.json")
  local_service_pid=$!
  # Its one line comes once it listens and its state file is in place.
  if ! read -r _ <&"$local_service_output" || [ ! -s "$folder/state.json" ]; then
    echo "the local service did not start" >&2
    return 1
  fi
  local state_member='import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])'
  HLV_PRODUCTION_URL=$(python3 -c "$state_member" "$folder/state.json" origin)
  SSL_CERT_FILE=$(python3 -c "$state_member" "$folder/state.json" trusted_root_file)
  export HLV_PRODUCTION_URL SSL_CERT_FILE
  export HLV_STAGING_URL=$HLV_PRODUCTION_URL
  export HLV_SETTINGS_STORE=$folder/settings.db HLV_MACHINE_REGISTRY=$folder/machine.reg
  unset SSL_CERT_DIR HLV_TRACE
}

stop_local_service() {
  [ -n "${local_service_pid:-}" ] || return 0
  kill -TERM "$local_service_pid" 2>/dev/null
  wait "$local_service_pid" 2>/dev/null
  local_service_pid=
}
