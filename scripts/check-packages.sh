#!/usr/bin/env bash
# Builds both Debian packages from an existing build and checks them as a shop gets them:
# control data, files and their places, no path of the build machine inside, every library
# of the desktop program declared, the installed cloud starting from its packaged settings
# file and answering, and (with Xvfb) the installed desktop program signing in to it.
#   scripts/check-packages.sh [build]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(cd "${1:-build}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

work=$(mktemp -d /tmp/korvani-packages.XXXXXX)
chmod 755 "$work" # the PostgreSQL cluster below runs as postgres when this runs as root
cloud_pid=""
cleanup() {
  [ -z "$cloud_pid" ] || { kill "$cloud_pid" 2>/dev/null || true; wait "$cloud_pid" 2>/dev/null || true; }
  scripts/pg-cluster.sh stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() { # check <what> <command...>: one line per check, failures with the command's output
  local what=$1 output
  shift
  if output=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok    $what"
  else
    failed=$((failed + 1))
    echo "FAIL  $what"
    [ -z "$output" ] || sed 's/^/      /' <<<"$output"
  fi
}

mapfile -t debs < <(scripts/package.sh "$build")
desktop_deb="$build/packages/korvani-desktop_${version}_amd64.deb"
cloud_deb="$build/packages/korvani-cloud_${version}_amd64.deb"
for deb in "$desktop_deb" "$cloud_deb"; do
  [ -f "$deb" ] || { echo "FAIL  $deb was not built (built: ${debs[*]})"; exit 1; }
  printf '%s: %s bytes\n' "$(basename "$deb")" "$(stat -c %s "$deb")"
done

# --- checks -----------------------------------------------------------------------------

field_is() { # field_is <deb> <field> <value>
  local got
  got=$(dpkg-deb -f "$1" "$2")
  [ "$got" = "$3" ] || { echo "$2 is '$got', expected '$3'"; return 1; }
}

# The package names in Depends, one a line (alternatives and versions dropped).
depends_of() {
  dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | awk '{print $1}' | sed '/^$/d' | sort -u
}

declares() { # declares <deb> <package...>
  local deb=$1 missing=()
  shift
  for package in "$@"; do depends_of "$deb" | grep -qx "$package" || missing+=("$package"); done
  [ "${#missing[@]}" = 0 ] || { echo "Depends lacks ${missing[*]}: $(dpkg-deb -f "$deb" Depends)"; return 1; }
}

# Every shared library the program loads comes from a package its Depends names.
libraries_declared() { # libraries_declared <deb> <program in the extracted tree>
  local deb=$1 program=$2 declared missing=()
  declared=$(depends_of "$deb")
  while read -r soname; do
    local path package
    path=$(ldconfig -p | awk -v n="$soname" '$1 == n && /x86-64/ {print $NF; exit}')
    [ -n "$path" ] || { missing+=("$soname(not on this machine)"); continue; }
    package=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null || true)
    package=${package%%:*}
    grep -qx "$package" <<<"$declared" || missing+=("$soname(from ${package:-no package})")
  done < <(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}')
  [ "${#missing[@]}" = 0 ] || { echo "undeclared libraries: ${missing[*]}"; return 1; }
}

has_files() { # has_files <deb> <path...>
  local deb=$1 listing missing=()
  shift
  listing=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for file in "$@"; do grep -qx "./$file" <<<"$listing" || missing+=("$file"); done
  [ "${#missing[@]}" = 0 ] || { echo "missing: ${missing[*]}"; return 1; }
}

only_under() { # only_under <deb> <prefix...>: every file (not folder) lies below a prefix
  local deb=$1 pattern
  shift
  pattern="^\./($(IFS='|'; echo "$*"))/"
  ! dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | grep -Ev "$pattern"
}

no_machine_paths() { # no_machine_paths <extracted tree>
  ! grep -rlaF -e "$build" -e "$source_dir/" "$1"
}

file_has_lines() { # file_has_lines <file> <line...>
  local file=$1 missing=()
  shift
  for line in "$@"; do grep -qxF "$line" "$file" || missing+=("$line"); done
  [ "${#missing[@]}" = 0 ] || { echo "$file lacks: ${missing[*]}"; return 1; }
}

mentions() { # mentions <text> <word...>
  local text=$1 missing=()
  shift
  for word in "$@"; do grep -qF -- "$word" <<<"$text" || missing+=("$word"); done
  [ "${#missing[@]}" = 0 ] || { echo "does not name: ${missing[*]}"; return 1; }
}

# Each variable the settings file names (set or commented out) is one korvani-cloud knows.
settings_known() { # settings_known <settings file> <program>
  local help unknown=()
  help=$("$2" --help)
  while read -r name; do
    grep -q "env: $name\$" <<<"$help" || unknown+=("$name")
  done < <(grep -oE '^#?KORVANI_[A-Z_]+=' "$1" | tr -d '#=' | sort -u)
  [ "${#unknown[@]}" = 0 ] || { echo "unknown settings: ${unknown[*]}"; return 1; }
}

desktop_entry_ok() { # desktop_entry_ok <extracted tree>
  local entry=$1/usr/share/applications/korvani-desktop.desktop exec icon
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -x "$1/usr/bin/$exec" ] || { echo "Exec=$exec is not an installed program"; return 1; }
  compgen -G "$1/usr/share/icons/hicolor/*/apps/$icon.png" >/dev/null || { echo "no icon named $icon"; return 1; }
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
}

# --- the desktop package ----------------------------------------------------------------

echo
echo "== korvani-desktop"
dpkg-deb --info "$desktop_deb"
desktop_root="$work/desktop"
dpkg-deb -x "$desktop_deb" "$desktop_root"
check "name, version and architecture" \
  bash -c "$(declare -f field_is); field_is '$desktop_deb' Package korvani-desktop && field_is '$desktop_deb' Version '$version' && field_is '$desktop_deb' Architecture amd64"
check "declares WebKitGTK 4.1, SQLite and libsodium" declares "$desktop_deb" libwebkit2gtk-4.1-0 libsqlite3-0 libsodium23
check "every library the program loads is declared" libraries_declared "$desktop_deb" "$desktop_root/usr/bin/korvani-desktop"
check "program, menu entry, icon and man page in their places" has_files "$desktop_deb" \
  usr/bin/korvani-desktop usr/share/applications/korvani-desktop.desktop \
  usr/share/icons/hicolor/192x192/apps/korvani-desktop.png usr/share/man/man1/korvani-desktop.1.gz
check "nothing outside /usr" only_under "$desktop_deb" usr
check "the menu entry starts the program and names its icon" desktop_entry_ok "$desktop_root"
check "no path of the build machine inside" no_machine_paths "$desktop_root"
check "the installed program reports the package's version" \
  mentions "$("$desktop_root/usr/bin/korvani-desktop" --version)" "Korvani Trade $version"
check "--help names cloud.json and the environment overrides" \
  mentions "$("$desktop_root/usr/bin/korvani-desktop" --help)" cloud.json KORVANI_CLOUD_URL KORVANI_CLOUD_KEY KORVANI_CONFIG_DIR
check "the man page names cloud.json and the environment overrides" \
  mentions "$(zcat "$desktop_root/usr/share/man/man1/korvani-desktop.1.gz")" cloud.json KORVANI_CLOUD_URL KORVANI_CLOUD_KEY KORVANI_CONFIG_DIR

# --- the cloud package ------------------------------------------------------------------

echo
echo "== korvani-cloud"
dpkg-deb --info "$cloud_deb"
cloud_root="$work/cloud"
dpkg-deb -x "$cloud_deb" "$cloud_root"
dpkg-deb -e "$cloud_deb" "$work/cloud-control"
unit="$cloud_root/usr/lib/systemd/system/korvani-cloud.service"
settings="$cloud_root/etc/korvani-cloud/korvani-cloud.env"
check "name, version and architecture" \
  bash -c "$(declare -f field_is); field_is '$cloud_deb' Package korvani-cloud && field_is '$cloud_deb' Version '$version' && field_is '$cloud_deb' Architecture amd64"
check "declares libpq, libsodium and adduser" declares "$cloud_deb" libpq5 libsodium23 adduser
check "every library the service loads is declared" libraries_declared "$cloud_deb" "$cloud_root/usr/bin/korvani-cloud"
check "service, unit, settings, web app and man page in their places" has_files "$cloud_deb" \
  usr/bin/korvani-cloud usr/lib/systemd/system/korvani-cloud.service etc/korvani-cloud/korvani-cloud.env \
  usr/share/korvani-cloud/web/index.html usr/share/man/man8/korvani-cloud.8.gz
check "every migration is packaged" \
  diff <(cd cloud/migrations && ls -- *.sql) <(cd "$cloud_root/usr/share/korvani-cloud/migrations" && ls)
check "nothing outside /usr and /etc/korvani-cloud" only_under "$cloud_deb" usr etc/korvani-cloud
check "the settings file is a configuration file" file_has_lines "$work/cloud-control/conffiles" /etc/korvani-cloud/korvani-cloud.env
check "the settings file is not readable by others" \
  bash -c "dpkg-deb --contents '$cloud_deb' | awk '\$6 == \"./etc/korvani-cloud/korvani-cloud.env\" {print \$1}' | grep -qx -- '-rw-r-----'"
check "the unit runs hardened as its own user with the packaged settings" file_has_lines "$unit" \
  User=korvani-cloud Group=korvani-cloud EnvironmentFile=/etc/korvani-cloud/korvani-cloud.env \
  ExecStart=/usr/bin/korvani-cloud NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes
check "the installing script creates the service's user" grep -q "adduser --system --group" "$work/cloud-control/postinst"
check "the settings file names database, secrets, site, mail and web app" \
  mentions "$(cat "$settings")" KORVANI_CLOUD_DATABASE_URL= KORVANI_CLOUD_JWT_SECRET= KORVANI_CLOUD_PUBLISHABLE_KEY= \
  KORVANI_CLOUD_SITE_URL= KORVANI_CLOUD_SMTP_URL= KORVANI_CLOUD_WEB_DIST=/usr/share/korvani-cloud/web
check "the installed service reports the package's version" \
  mentions "$("$cloud_root/usr/bin/korvani-cloud" --version)" "korvani-cloud $version"
check "every variable of the settings file is one the service knows" settings_known "$settings" "$cloud_root/usr/bin/korvani-cloud"
check "no path of the build machine inside" no_machine_paths "$cloud_root"

# The installed service, started the way its unit does: the settings file's assignments as
# its environment, with the database, secrets and folders of this run put in.
pg_port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
database_url=$(scripts/pg-cluster.sh start "$work/pg" "$pg_port")
run_settings="$work/korvani-cloud.env"
sed -e "s|^KORVANI_CLOUD_DATABASE_URL=.*|KORVANI_CLOUD_DATABASE_URL=$database_url|" \
  -e "s|^KORVANI_CLOUD_JWT_SECRET=.*|KORVANI_CLOUD_JWT_SECRET=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')|" \
  -e "s|^KORVANI_CLOUD_PUBLISHABLE_KEY=.*|KORVANI_CLOUD_PUBLISHABLE_KEY=package-check-key-0123456789|" \
  -e "s|^KORVANI_CLOUD_LISTEN=.*|KORVANI_CLOUD_LISTEN=127.0.0.1:0|" \
  -e "s|^KORVANI_CLOUD_WEB_DIST=.*|KORVANI_CLOUD_WEB_DIST=$cloud_root/usr/share/korvani-cloud/web|" \
  "$settings" >"$run_settings"
mapfile -t assignments < <(grep -E '^[A-Z_]+=' "$run_settings")
env -i PATH="$PATH" "${assignments[@]}" "$cloud_root/usr/bin/korvani-cloud" >"$work/cloud.out" 2>"$work/cloud.err" &
cloud_pid=$!
cloud_url=""
for _ in $(seq 1 300); do
  cloud_url=$(sed -n 's/^korvani-cloud listening on \(http:[^ ]*\)$/\1/p' "$work/cloud.out")
  [ -z "$cloud_url" ] && kill -0 "$cloud_pid" 2>/dev/null || break
  sleep 0.1
done
started() { [ -n "$cloud_url" ] || { echo "korvani-cloud did not start:"; cat "$work/cloud.err"; return 1; }; }
check "the installed service starts from its settings file" started
if [ -n "$cloud_url" ]; then
  check "the installed service answers /auth/v1/health" \
    curl -fsS -H "apikey: package-check-key-0123456789" "$cloud_url/auth/v1/health"
  check "the installed service serves the packaged web app" \
    bash -c "curl -fsS '$cloud_url/' | cmp -s - '$cloud_root/usr/share/korvani-cloud/web/index.html'"
fi
kill "$cloud_pid" && wait "$cloud_pid" || true
cloud_pid=""
scripts/pg-cluster.sh stop "$work/pg"

# --- the installed desktop program in a real window -------------------------------------

if command -v xvfb-run >/dev/null && command -v node >/dev/null; then
  echo
  echo "== the installed programs in a real window"
  check "the installed desktop program signs in to the installed cloud" \
    node host/tests/window/smoke.mjs installed "$desktop_root/usr/bin/korvani-desktop" "$cloud_root/usr/bin/korvani-cloud"
fi

echo
echo "packages: $passed passed, $failed failed"
[ "$failed" = 0 ]
