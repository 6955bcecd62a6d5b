#!/usr/bin/env bash
# Runs every benchmark program and prints each measurement as a ratio against the
# baseline measured in the same run (see scripts/bench-report.mjs for the naming rule).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
out="$build/bench-results"
mkdir -p "$out"

for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "running $name"
  "$program" --benchmark_format=json --benchmark_out="$out/$name.json" --benchmark_out_format=json \
    --benchmark_min_time=0.5 >/dev/null
done

echo "running bench_drain"
(cd web && KORVANI_BENCH_OUT="$out" KORVANI_DESKTOP_BIN="$build/host/korvani-desktop" \
  KORVANI_CLOUD_BIN="$build/cloud/korvani-cloud" npm run --silent bench:drain)

node scripts/bench-report.mjs "$out"/*.json

scripts/check-leftovers.sh "$build"
