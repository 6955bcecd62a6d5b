#!/usr/bin/env bash
# Starts Korvani Trade from an existing build: a private PostgreSQL cluster under .local/,
# korvani-cloud on 127.0.0.1:54321 serving the web app built for it, then the desktop window
# with its cloud settings written for that cloud (without a display, the web app alone).
# Ctrl-C stops everything.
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

cloud_url="http://127.0.0.1:54321"
secrets="$local_dir/dev-secrets.json"
random_text() { tr -dc 'A-Za-z0-9' </dev/urandom | head -c "$1" || true; }
if [ ! -s "$secrets" ]; then
  # Development secrets of this machine only; korvani-cloud --dev reads the same file.
  umask 077
  printf '{\n  "jwt_secret": "%s",\n  "publishable_key": "sb_publishable_%s"\n}\n' \
    "$(random_text 64)" "$(random_text 31)" >"$secrets"
fi
# The key that guards the first platform administrator's set-up at /setup.
setup_key_file="$local_dir/setup-key"
[ -s "$setup_key_file" ] || (umask 077 && random_text 32 >"$setup_key_file")
export KORVANI_CLOUD_SETUP_KEY
KORVANI_CLOUD_SETUP_KEY=$(cat "$setup_key_file")
publishable_key=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).publishable_key)' "$secrets")

# The web app korvani-cloud serves, built for this cloud's address and key.
echo "Building the web app for $cloud_url"
(cd web && VITE_KORVANI_CLOUD_URL="$cloud_url" VITE_KORVANI_CLOUD_KEY="$publishable_key" \
  VITE_KORVANI_WEB_APP_URL="$cloud_url" npx vite build --outDir "$local_dir/web-dist" --emptyOutDir >/dev/null)

"$build/cloud/korvani-cloud" --dev --listen 127.0.0.1:54321 --database-url "$database_url" \
  --dev-secrets-file "$secrets" --site-url "$cloud_url" --web-dist "$local_dir/web-dist" &
pids+=($!)
echo "korvani-cloud with the web app: $cloud_url (set-up key in $setup_key_file)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The window's front end was built without a cloud; this tells it where the local one is.
  config_dir=${KORVANI_CONFIG_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/com.korvani.desktop}
  mkdir -p "$config_dir"
  node -e 'const [file, cloudUrl, publishableKey] = process.argv.slice(1);
    require("fs").writeFileSync(file, JSON.stringify({ cloudUrl, publishableKey, webAppUrl: cloudUrl }, null, 2) + "\n");' \
    "$config_dir/cloud.json" "$cloud_url" "$publishable_key"
  echo "Desktop window pointed at $cloud_url ($config_dir/cloud.json)"
  "$build/host/korvani-desktop"
else
  echo "No display: open $cloud_url in a browser (Ctrl-C stops everything)."
  wait
fi
