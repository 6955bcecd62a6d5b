#!/usr/bin/env bash
# Starts Korvani Trade from an existing build: a private PostgreSQL cluster under .local/,
# korvani-cloud on 127.0.0.1:54321, then the desktop window (or, without a display, the
# front end in web mode). Ctrl-C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)
local_dir="$root/.local"
mkdir -p "$local_dir"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  scripts/pg-cluster.sh stop "$local_dir/pg" || true
}
trap cleanup EXIT INT TERM

database_url=$(scripts/pg-cluster.sh start "$local_dir/pg" 54322)
echo "PostgreSQL: $database_url"

if [ -x "$build/cloud/korvani-cloud" ]; then
  "$build/cloud/korvani-cloud" --dev --listen 127.0.0.1:54321 --database-url "$database_url" \
    --dev-secrets-file "$local_dir/dev-secrets.json" --site-url "http://127.0.0.1:4173" &
  pids+=($!)
  echo "korvani-cloud: http://127.0.0.1:54321"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/host/korvani-desktop"
else
  echo "No display: serving the front end in web mode at http://127.0.0.1:4173"
  (cd web && npx vite preview --host 127.0.0.1 --port 4173 --strictPort) &
  pids+=($!)
  wait
fi
