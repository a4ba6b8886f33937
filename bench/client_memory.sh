#!/usr/bin/env bash
# bench/client_memory.sh BUILD OUT: the time and peak resident memory (/usr/bin/time) of a
# client process synchronising many stores, with the local service in a process of its
# own, so that the figure is the module's with its settings store and libraries, and not
# the service's. Writes OUT in Google Benchmark's JSON form for bench/report.py. Called by
# bench/run.sh after its build.
#   the 1000 stores a sync between two polls finds stored (the key held), and
#   10 000 stores the service does not know (each answered 404, so refused).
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
stores = {f"https://store{i}.example.com:443": document(i == 0) for i in range(1000)}
with open(f"{folder}/story.json", "w") as f:
    json.dump({"domains": {}, "stores": stores}, f)
with open(f"{folder}/served.txt", "w") as f:
    f.write("\n".join(stores) + "\n")
with open(f"{folder}/unknown.txt", "w") as f:
    f.write("\n".join(f"https://unknown-{i}.example:443" for i in range(10000)) + "\n")
EOF

"$build/tools/local_service/hlv-local-service" --story "$scratch/story.json" --state-file "$scratch/state.json" \
  >/dev/null &
service_pid=$!
for _ in $(seq 300); do
  [ -s "$scratch/state.json" ] && break
  kill -0 "$service_pid" 2>/dev/null || { echo "client_memory.sh: the local service did not start" >&2; exit 1; }
  sleep 0.1
done
state_field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$scratch/state.json" "$1"; }
HLV_PRODUCTION_URL=$(state_field origin)
SSL_CERT_FILE=$(state_field trusted_root_file)
export HLV_PRODUCTION_URL SSL_CERT_FILE HLV_SETTINGS_STORE="$scratch/settings.db"
"$build/tools/zrnctl/zrnctl" settings flag configManagerEnabled on >/dev/null

client=$build/bench/bench_sync_client
# The first synchronisation stores every store and the key, as the bootstrap did.
[ "$("$client" <"$scratch/served.txt")" = 0 ] || { echo "client_memory.sh: the first sync failed" >&2; exit 1; }

entries=()
measure() {  # measure CASE URL_FILE TARGET_MIB
  /usr/bin/time -f '%e %M' -o "$scratch/time.txt" "$client" <"$2" >"$scratch/code.txt"
  local seconds kib code
  read -r seconds kib <"$scratch/time.txt"
  code=$(cat "$scratch/code.txt")
  [ "$code" = 0 ] || { echo "client_memory.sh: $1 returned $code" >&2; exit 1; }
  entries+=("$(python3 -c 'import json, sys; print(json.dumps({"name": sys.argv[1] + "|ours", "run_type": "iteration",
    "real_time": float(sys.argv[2]) * 1000, "time_unit": "ms", "peak_rss_mb": int(sys.argv[3]) / 1024,
    "target_peak_rss_mb": float(sys.argv[4])}))' "$1" "$seconds" "$kib" "$3")")
}
measure "sync of 1000 stores, in a client process of its own" "$scratch/served.txt" 32
measure "sync of 10000 stores the service does not know, in a client process of its own" "$scratch/unknown.txt" 64

(IFS=,; echo "{\"benchmarks\":[${entries[*]}]}") >"$out"
