#!/usr/bin/env bash
# Runs every test layer against an existing build: C++ (CTest, including the real window
# under Xvfb), front-end checks and unit tests, integration tests against the real bridge
# server and cloud service, end-to-end journeys in Chromium, and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

step() { printf '\n== %s\n' "$*"; }

step "C++ format check"
git ls-files '*.cpp' '*.hpp' '*.cc' '*.h' | xargs -r clang-format --dry-run -Werror

step "C++ static checks (clang-tidy, checks in .clang-tidy)"
git ls-files 'common/src/*.cpp' 'host/src/*.cpp' 'cloud/src/*.cpp' |
  xargs -r -P2 -n8 clang-tidy -p "$build" --quiet 2>&1 | { grep -v ' warnings\? generated\.$' || true; }

step "C++ tests (CTest)"
ctest --test-dir "$build" --output-on-failure -j2 --timeout 300

step "Debian packages: contents, installed cloud, installed window"
scripts/check-packages.sh "$build"

export KORVANI_DESKTOP_BIN="$build/host/korvani-desktop"
export KORVANI_CLOUD_BIN="$build/cloud/korvani-cloud"

step "Front end: types, lint"
(cd web && npm run --silent typecheck && npm run --silent lint)

# Two zones far apart: in Kiritimati (UTC+14) the local day differs from UTC's for 14 hours of
# every day, so a test that leans on the machine's zone fails here every time, not at some hours.
for zone in Africa/Kampala Pacific/Kiritimati; do
  step "Front end: unit tests in $zone"
  (cd web && TZ=$zone npm run --silent test:unit)
done

step "Front end: integration tests (bridge server, cloud service)"
(cd web && npm run --silent test:integration)

# The same REST and server-function suites with every cloud talking to PostgreSQL through
# pgbouncer in transaction mode, as a platform with many instances runs.
step "Cloud REST and functions through pgbouncer (transaction mode)"
(cd web && KORVANI_CLOUD_THROUGH_PGBOUNCER=1 npm run --silent test:integration -- \
  tests/cloud/access.itest.ts tests/cloud/cart-trust.itest.ts tests/cloud/hosted-routes.itest.ts)

step "End to end in Chromium (korvani-cloud serving the built front end)"
(cd web && npm run --silent test:e2e)

step "Release bundle carries no development shim"
(cd web && npm run --silent check:bundle)

step "Fuzzing (short fixed run)"
make --no-print-directory fuzz BUILD="${build}" >/dev/null

step "Nothing left running"
scripts/check-leftovers.sh "$build"

printf '\nAll tests passed.\n'
