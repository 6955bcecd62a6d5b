#!/usr/bin/env bash
# Two korvani-cloud instances on one PostgreSQL behind haproxy, all on loopback, as the cloud
# runs on several machines. Ctrl-C stops everything.
#   scripts/cluster.sh [build-dir]
# Environment:
#   KORVANI_CLUSTER_PORT          where haproxy listens (default 54330)
#   KORVANI_CLUSTER_INSTANCE_PORTS the instances' ports (default "54331 54332")
#   KORVANI_CLOUD_DATABASE_URL    a PostgreSQL to use instead of a private one under .local/cluster
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
state="$(pwd)/.local/cluster"
mkdir -p "$state"
balancer_port=${KORVANI_CLUSTER_PORT:-54330}
read -r -a instance_ports <<<"${KORVANI_CLUSTER_INSTANCE_PORTS:-54331 54332}"
command -v haproxy >/dev/null || { echo "haproxy not found (scripts/install-deps.sh installs it)" >&2; exit 1; }

pids=()
own_database=
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "$own_database" ] || scripts/pg-cluster.sh stop "$state/pg" || true
}
trap cleanup EXIT INT TERM

database_url=${KORVANI_CLOUD_DATABASE_URL:-}
if [ -z "$database_url" ]; then
  database_url=$(scripts/pg-cluster.sh start "$state/pg" 54333)
  own_database=1
fi

# Every instance signs and checks tokens with the same secret and answers the same key.
secrets="$state/dev-secrets.json"
random_text() { tr -dc 'A-Za-z0-9' </dev/urandom | head -c "$1" || true; }
if [ ! -s "$secrets" ]; then
  umask 077
  printf '{\n  "jwt_secret": "%s",\n  "publishable_key": "sb_publishable_%s"\n}\n' \
    "$(random_text 64)" "$(random_text 31)" >"$secrets"
fi
publishable_key=$(sed -n 's/.*"publishable_key": "\([^"]*\)".*/\1/p' "$secrets")
public_url="http://127.0.0.1:$balancer_port"

# The schema is prepared once, before any instance serves.
"$build/cloud/korvani-cloud" --dev --migrate-only --database-url "$database_url" --dev-secrets-file "$secrets" \
  --site-url "$public_url"

servers=
for i in "${!instance_ports[@]}"; do
  port=${instance_ports[$i]}
  # Instances see haproxy's address; the client's own comes in X-Forwarded-For.
  "$build/cloud/korvani-cloud" --dev --listen "127.0.0.1:$port" --database-url "$database_url" \
    --dev-secrets-file "$secrets" --site-url "$public_url" --public-url "$public_url" \
    --trust-forwarded-for 2> >(sed -u "s/^/[cloud $((i + 1))] /" >&2) &
  pids+=($!)
  servers+="  server cloud$((i + 1)) 127.0.0.1:$port check inter 1s fall 2 rise 1"$'\n'
done

cat >"$state/haproxy.cfg" <<CFG
global
  maxconn 4096

defaults
  mode http
  timeout connect 5s
  timeout client 60s
  timeout server 60s
  # Realtime WebSockets stay open between heartbeats.
  timeout tunnel 1h

frontend cloud
  bind 127.0.0.1:$balancer_port
  option forwardfor
  default_backend instances

backend instances
  balance roundrobin
  option httpchk
  http-check send meth GET uri /auth/v1/health hdr apikey $publishable_key
  http-check expect status 200
  # A request that could not reach an instance goes to another one.
  retries 2
  option redispatch
$servers
CFG
haproxy -f "$state/haproxy.cfg" -db &
pids+=($!)

echo "korvani-cloud x${#instance_ports[@]} behind haproxy: $public_url (key $publishable_key)"
# An instance may be stopped and started by hand meanwhile; haproxy ending ends the cluster.
wait "${pids[-1]}"
