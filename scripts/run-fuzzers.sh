#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a fixed time each and fails when one crashes.
#   scripts/run-fuzzers.sh <build-dir> [seconds-per-fuzzer]
# The build directory is configured with
#   cmake -S . -B <build-dir> -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
#     -DKORVANI_WITH_FUZZERS=ON -DKORVANI_WITH_WINDOW=OFF
# and built with --target korvani_fuzzers. Reproducers of crashes are kept in
# <build-dir>/fuzz-artifacts/<fuzzer>/; replay one with `<fuzzer binary> <file>`.
set -euo pipefail

build=${1:?usage: run-fuzzers.sh <build-dir> [seconds-per-fuzzer]}
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
# Every fuzzer of the build: <area>/fuzz/fuzz_<name>, seeds in <area>/fuzz/corpus/fuzz_<name>/.
mapfile -t binaries < <(find "$build" -path '*/fuzz/fuzz_*' -type f -executable | sort)
[ ${#binaries[@]} -gt 0 ] || { echo "run-fuzzers: no fuzzers in $build (configure with -DKORVANI_WITH_FUZZERS=ON)" >&2; exit 1; }

failed=()
for binary in "${binaries[@]}"; do
  name=$(basename "$binary")
  area=$(basename "$(dirname "$(dirname "$binary")")")
  fuzz_src="$root/$area/fuzz"
  artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$artifacts"
  # New inputs go to a scratch corpus, so the seeds in the repository stay as committed.
  corpus=$(mktemp -d)
  [ -d "$fuzz_src/corpus/$name" ] && cp "$fuzz_src/corpus/$name"/* "$corpus"/
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$artifacts/")
  [ -f "$fuzz_src/$name.dict" ] && options+=(-dict="$fuzz_src/$name.dict")

  echo "run-fuzzers: $name for ${seconds}s"
  if ! "$binary" "${options[@]}" "$corpus" >"$artifacts/last-run.log" 2>&1; then
    tail -n 40 "$artifacts/last-run.log" >&2
    echo "run-fuzzers: $name failed; reproducer in $artifacts/" >&2
    failed+=("$name")
  else
    grep -E '^stat::number_of_executed_units' "$artifacts/last-run.log" || true
  fi
  rm -rf "$corpus"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "run-fuzzers: crashes in ${failed[*]}" >&2
  exit 1
fi
echo "run-fuzzers: no crashes"
