#!/usr/bin/env bash
# Start-up: from process start until both pages have loaded and the tray item has registered
# (the anchor: until the tray alone has registered, in the same start), with both windows shown
# (a saved setting shows the overlay). Each start is in a fresh private desktop; prints the
# medians of RUNS starts.
# Page loads are read through WebKit's remote inspector (bench/page_probe.mjs, Node 20 or later).
# Usage: bench/startup.sh [build-dir] [runs]   (bench/run runs it in a network namespace)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-5}
# shellcheck source=bench/session.sh
source "$here/bench/session.sh"
trap bench_session_stop EXIT

results=$(mktemp)
for ((run = 0; run < runs; ++run)); do
  bench_session_start
  bench_settings '{"overlay_enabled": true, "overlay_position_x": 300, "overlay_position_y": 200}'
  inspector_port=$(bench_free_port)
  start=$(date +%s%3N)
  bench_program_start WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$inspector_port
  pages=$(node --experimental-websocket --no-warnings "$here/bench/page_probe.mjs" "$inspector_port")
  bench_wait_for_tray
  tray=$(awk '/^registered/ {print $2}' "$session/watcher.log")
  ready=$((pages > tray ? pages : tray))
  echo "$((ready - start)) $((tray - start)) $((pages - start))" >> "$results"
  bench_session_stop
done

column() { awk -v c="$1" '{print $c}' "$results" | bench_median; }
echo "start to both pages loaded and tray registered: $(column 1) ms (tray alone: $(column 2) ms; pages alone: $(column 3) ms); median of $runs starts"
rm -f "$results"
