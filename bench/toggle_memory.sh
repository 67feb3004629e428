#!/usr/bin/env bash
# Memory that toggles leave behind: the program's resident memory (RSS) after the start has
# settled (main window shown) and after TOGGLES mute changes from the tray menu, first with no
# Stream Deck client connected, then, in the same run, with one listening client.
# Usage: bench/toggle_memory.sh [build-dir] [toggles]   (bench/run runs it in a network namespace)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
toggles=${2:-10000}
# shellcheck source=bench/session.sh
source "$here/bench/session.sh"
trap bench_session_stop EXIT

# Prints the RSS before and after TOGGLES tray toggles, after 100 to warm up what they use.
measure() {
  bench_toggle_by_tray 100
  sleep 3
  local before after took
  before=$(bench_rss_kib "$program_pid")
  bench_toggle_by_tray "$toggles"
  sleep 3  # work handed to the event loop finishes
  after=$(bench_rss_kib "$program_pid")
  took=$(awk -v n="$toggles" '$1 == "toggled" && $2 == n {print $3}' "$session/watcher.log" | tail -n1)
  echo "$((before / 1024)) -> $((after / 1024)) MiB ($(awk -v b="$before" -v a="$after" 'BEGIN {printf "%+.1f", (a - b) / 1024}') MiB; goal < 2 MiB), $((took / toggles)) ms a toggle"
}

bench_start_until_tray
bench_wait_until "the main window" bench_main_shown
alone=$(measure)
node "$here/bench/deck_listener.mjs" > "$session/listener.log" &
session_pids+=($!)
bench_wait_for_line "$session/listener.log" '^connected'
with_client=$(measure)
echo "program RSS over $toggles tray toggles, main window shown: no client $alone; a Stream Deck client $with_client"
