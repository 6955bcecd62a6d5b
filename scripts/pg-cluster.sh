#!/usr/bin/env bash
# Starts or stops a throw-away PostgreSQL cluster in a folder of its own.
#   scripts/pg-cluster.sh start <dir> [port]   prints the database URL on stdout
#   scripts/pg-cluster.sh stop <dir>
# As root the cluster runs as the postgres user, because PostgreSQL refuses to run as root.
set -euo pipefail

cmd=${1:?usage: pg-cluster.sh start|stop <dir> [port]}
dir=${2:?usage: pg-cluster.sh start|stop <dir> [port]}
port=${3:-55432}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] || { echo "PostgreSQL server binaries not found (apt package postgresql)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
[ "$(id -u)" = 0 ] && chown postgres:postgres "$dir"

case "$cmd" in
  start)
    if [ ! -f "$dir/data/PG_VERSION" ]; then
      as_owner "$bindir/initdb" -D "$dir/data" -U postgres --auth=trust --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    if as_owner "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
      # Already running (an earlier start): report the port it really listens on.
      port=$(sed -n 4p "$dir/data/postmaster.pid")
    else
      as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" start >/dev/null \
        || { cat "$dir/server.log" >&2; exit 1; }
    fi
    echo "postgresql://postgres@127.0.0.1:$port/postgres"
    ;;
  stop)
    [ -f "$dir/data/PG_VERSION" ] || exit 0
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
  *)
    echo "unknown command $cmd" >&2; exit 2 ;;
esac
