#!/usr/bin/env bash
# Memory that toggles leave behind: the program's resident memory (RSS) after the start has
# settled and after TOGGLES mute changes from the tray menu, with no Stream Deck client connected.
# Usage: bench/toggle_memory.sh [build-dir] [toggles]   (bench/run runs it in a network namespace)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
toggles=${2:-10000}
# shellcheck source=bench/session.sh
source "$here/bench/session.sh"
trap bench_session_stop EXIT

bench_start_until_tray
bench_toggle_by_tray 100  # first use: sound output, pages and icons warmed up
sleep 3
before=$(bench_rss_kib "$program_pid")
bench_toggle_by_tray "$toggles"
sleep 3  # work handed to the event loop finishes
after=$(bench_rss_kib "$program_pid")
took=$(awk -v n="$toggles" '$1 == "toggled" && $2 == n {print $3}' "$session/watcher.log" | tail -n1)
echo "program RSS after $toggles tray toggles, no client: $((before / 1024)) -> $((after / 1024)) MiB ($(((after - before) / 1024)) MiB growth; anchor 0); $((took / toggles)) ms a toggle"
