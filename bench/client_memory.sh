#!/usr/bin/env bash
# bench/client_memory.sh BUILD OUT: the time and peak resident memory (/usr/bin/time) of a
# client process synchronising many stores, with the local service in a process of its
# own, so that the figure is the module's with its settings store and libraries, and not
# the service's. Writes OUT in Google Benchmark's JSON form for bench/report.py, a case that
# fails as an error of its row. Called by bench/run.sh after its build. The cases:
#   the 1000 stores a sync between two polls finds stored (the key held),
#   10 000 stores the service does not know (each answered 404, so refused), synchronised
#   where the 1000 were stored, and
#   the 10 000 stores a sync between two polls finds stored, in a settings store of its own.
set -euo pipefail
build=$1
out=$2
scratch=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The stores and their documents: the shape the network benchmarks serve (30 settings).
python3 - "$scratch" <<'EOF'
import json, sys
folder = sys.argv[1]
def document(claims):
    settings = {f"setting{i}": {"value": f"value of setting {i}", "locked": i % 2 == 1} for i in range(30)}
    return {"tessary": {"useForAppConfig": claims, "appSettings": settings, "serviceName": "Benchmark store"}}
stores = [f"https://store{i}.example.com:443" for i in range(10000)]
with open(f"{folder}/story.json", "w") as f:
    json.dump({"domains": {}, "stores": {url: document(i == 0) for i, url in enumerate(stores)}}, f)
for count in (1000, 10000):
    with open(f"{folder}/served-{count}.txt", "w") as f:
        f.write("\n".join(stores[:count]) + "\n")
with open(f"{folder}/unknown.txt", "w") as f:
    f.write("\n".join(f"https://unknown-{i}.example:443" for i in range(10000)) + "\n")
EOF

"$build/tools/local_service/hlv-local-service" --story "$scratch/story.json" --state-file "$scratch/state.json" \
  >/dev/null &
service_pid=$!
for _ in $(seq 600); do
  [ -s "$scratch/state.json" ] && break
  kill -0 "$service_pid" 2>/dev/null || { echo "client_memory.sh: the local service did not start" >&2; exit 1; }
  sleep 0.1
done
state_field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$scratch/state.json" "$1"; }
HLV_PRODUCTION_URL=$(state_field origin)
SSL_CERT_FILE=$(state_field trusted_root_file)
export HLV_PRODUCTION_URL SSL_CERT_FILE

client=$build/bench/bench_sync_client
entries=()
entry() {  # entry CASE SECONDS KIB TARGET_MIB [ERROR]
  entries+=("$(python3 -c 'import json, sys
name, seconds, kib, target, error = sys.argv[1:6]
entry = {"name": name + "|ours", "run_type": "iteration", "real_time": float(seconds) * 1000, "time_unit": "ms",
         "peak_rss_mb": int(kib) / 1024, "target_peak_rss_mb": float(target)}
if error:
    entry.update(error_occurred=True, error_message=error)
print(json.dumps(entry))' "$1" "$2" "$3" "$4" "${5:-}")")
}

# A settings store with the mechanism on, and the stores of URL_FILE stored as a first
# synchronisation (which also fetches the key) leaves them.
prepare() {  # prepare SETTINGS_STORE URL_FILE
  HLV_SETTINGS_STORE=$1 "$build/tools/zrnctl/zrnctl" settings flag configManagerEnabled on >/dev/null &&
    [ "$(HLV_SETTINGS_STORE=$1 "$client" <"$2")" = 0 ]
}

measure() {  # measure CASE SETTINGS_STORE URL_FILE TARGET_MIB
  local seconds kib code
  # A client that dies makes time(1) put a line of its own before the figures.
  HLV_SETTINGS_STORE=$2 /usr/bin/time -f '%e %M' -o "$scratch/time.txt" "$client" <"$3" >"$scratch/code.txt" || true
  read -r seconds kib < <(tail -n 1 "$scratch/time.txt")
  code=$(cat "$scratch/code.txt")
  if [ "$code" = 0 ]; then
    entry "$1" "$seconds" "$kib" "$4"
  else
    entry "$1" "$seconds" "$kib" "$4" "the synchronisation returned \"$code\" ($(head -n 1 "$scratch/time.txt"))"
  fi
}

if prepare "$scratch/settings-1000.db" "$scratch/served-1000.txt"; then
  measure "sync of 1000 stores, in a client process of its own" "$scratch/settings-1000.db" "$scratch/served-1000.txt" 32
  measure "sync of 10000 stores the service does not know, in a client process of its own" \
    "$scratch/settings-1000.db" "$scratch/unknown.txt" 64
else
  for name in "sync of 1000 stores" "sync of 10000 stores the service does not know"; do
    entry "$name, in a client process of its own" 0 0 0 "the first synchronisation of 1000 stores failed"
  done
fi
if prepare "$scratch/settings-10000.db" "$scratch/served-10000.txt"; then
  measure "sync of 10000 stores, in a client process of its own" "$scratch/settings-10000.db" \
    "$scratch/served-10000.txt" 48
else
  entry "sync of 10000 stores, in a client process of its own" 0 0 0 "the first synchronisation of 10000 stores failed"
fi

(IFS=,; echo "{\"benchmarks\":[${entries[*]}]}") >"$out"
