#!/usr/bin/env bash
# Measures, in a fresh private desktop, the time from process start until the main window exists
# and the Stream Deck server listens, and the memory (PSS) of the whole process tree with both windows.
# Usage: bench/startup.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
env_dir=$(mktemp -d /tmp/tavu-bench-XXXXXX)
trap '"$here/scripts/test-env" stop "$env_dir"; rm -rf "$env_dir"' EXIT
"$here/scripts/test-env" start "$env_dir"
# shellcheck disable=SC1091
source "$env_dir/env"
export HOME="$env_dir/home" XDG_CONFIG_HOME="$env_dir/home/.config"

start=$(date +%s.%N)
"$build/src/tavu" > "$env_dir/out.log" 2>&1 &
pid=$!
# Start-up opens the windows, then starts the Stream Deck server.
until [ "$(xdotool search --name '^Tavu$' | wc -l)" -ge 1 ] && grep -q 'listening on' "$env_dir/out.log"; do sleep 0.01; done
ready=$(date +%s.%N)
sleep 3  # let both pages settle before reading memory
pss=0
for p in $( (echo $pid; pgrep -P $pid) | sort -u); do
  kb=$(awk '/^Pss:/ {s += $2} END {print s+0}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
  pss=$((pss + kb))
done
kill $pid
printf 'start to windows and Stream Deck server: %.0f ms\n' "$(echo "($ready - $start) * 1000" | bc)"
printf 'memory of the process tree (PSS): %d MiB\n' $((pss / 1024))
