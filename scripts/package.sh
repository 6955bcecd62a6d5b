#!/usr/bin/env bash
# Builds korvani-desktop_<version>_amd64.deb and korvani-cloud_<version>_amd64.deb from an
# existing build into <build>/packages, and prints their paths.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
out="$build/packages"
rm -f "$out"/*.deb
(cd "$build" && cpack -G DEB -B "$out" >"$out.log" 2>&1) || { cat "$out.log" >&2; exit 1; }
ls "$out"/korvani-desktop_*.deb "$out"/korvani-cloud_*.deb
