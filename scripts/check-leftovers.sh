#!/usr/bin/env bash
# Fails when a program of this build is still running: every test and benchmark stops what it
# starts. Leftovers are listed, then ended, so the next run starts on a clean machine.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
pattern="^($build/host/korvani-desktop|$build/cloud/korvani-cloud)( |$)"
# Children may take a moment to see their parent's end.
for _ in 1 2 3 4 5; do
  pgrep -f "$pattern" >/dev/null || exit 0
  sleep 1
done
echo "Programs still running after the run (each test must stop what it starts):" >&2
ps -o pid=,ppid=,args= -p "$(pgrep -d, -f "$pattern")" >&2 || true
pkill -f "$pattern" || true
exit 1
