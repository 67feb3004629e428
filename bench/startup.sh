#!/usr/bin/env bash
# Measures, in a fresh private desktop, the time from process start until both pages have loaded
# and the tray item has registered, and the memory (PSS) of the whole process tree with both
# windows on screen (a saved setting shows the overlay).
# Page loads are read through WebKit's remote inspector (bench/page_probe.mjs, Node 20 or later),
# the tray through a watcher on the session bus (bench/tray_watcher, built with the tests).
# Usage: bench/startup.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
env_dir=$(mktemp -d /tmp/tavu-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$here/scripts/test-env" stop "$env_dir"
  rm -rf "$env_dir"
}
trap cleanup EXIT
"$here/scripts/test-env" start "$env_dir"
# shellcheck disable=SC1091
source "$env_dir/env"
export HOME="$env_dir/home" XDG_CONFIG_HOME="$env_dir/home/.config"
mkdir -p "$XDG_CONFIG_HOME/com.dovane.tavu"
echo '{"overlay_enabled": true, "overlay_position_x": 300, "overlay_position_y": 200}' \
  > "$XDG_CONFIG_HOME/com.dovane.tavu/config.json"

wait_for_line() {  # wait_for_line FILE PATTERN: polls until the file has a matching line
  local deadline=$((SECONDS + 60))
  until grep -q "$2" "$1"; do
    ((SECONDS < deadline)) || { echo "startup.sh: timed out waiting for '$2' in $1" >&2; exit 1; }
    sleep 0.01
  done
}

"$build/bench/tray_watcher" > "$env_dir/watcher.log" &
pids+=($!)
wait_for_line "$env_dir/watcher.log" '^ready'
inspector_port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')

start=$(date +%s%3N)
WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$inspector_port "$build/src/tavu" > "$env_dir/out.log" 2>&1 &
pid=$!
pids+=("$pid")
pages=$(node --experimental-websocket --no-warnings "$here/bench/page_probe.mjs" "$inspector_port")
wait_for_line "$env_dir/watcher.log" '^registered'
tray=$(awk '/^registered/ {print $2}' "$env_dir/watcher.log")
ready=$((pages > tray ? pages : tray))

sleep 3  # let both pages settle before reading memory
descendants() { local child; for child in $(pgrep -P "$1"); do echo "$child"; descendants "$child"; done; }
pss=0
for p in "$pid" $(descendants "$pid"); do
  kb=$(awk '/^Pss:/ {s += $2} END {print s+0}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
  pss=$((pss + kb))
done
echo "start to both pages loaded: $((pages - start)) ms"
echo "start to tray registered: $((tray - start)) ms"
echo "start to both pages loaded and tray registered: $((ready - start)) ms"
echo "memory of the process tree (PSS): $((pss / 1024)) MiB"
