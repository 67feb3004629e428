#!/usr/bin/env bash
# A flood of Stream Deck toggles: a watcher and a flooder connected, the flooder sending TOGGLES
# toggles as fast as they are answered, 32 unanswered at a time (the server closes a client
# further behind), while the main page keeps making page calls; the slowest page call
# during and right after the flood, the largest growth of the program's resident memory (RSS),
# how long the flood took to be worked through (the toggles a second) and whether the last status
# frame each client heard matches the microphone's real mute state (bench/deck_flood.mjs, Node 20
# or later).
# Usage: bench/deck_flood.sh [build-dir] [toggles]   (bench/run runs it in a network namespace)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
toggles=${2:-20000}
# shellcheck source=bench/session.sh
source "$here/bench/session.sh"
trap bench_session_stop EXIT

inspector_port=$(bench_free_port)
bench_start_until_tray "WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$inspector_port"
sleep 3  # let both pages load and settle

flood=$(node --experimental-websocket --no-warnings "$here/bench/deck_flood.mjs" "$inspector_port" "$program_pid" "$toggles")
muted=$(pactl get-source-mute "$(pactl get-default-source)" | awk '{print $2 == "yes" ? "true" : "false"}')
node - "$flood" "$muted" "$toggles" <<'JS'
const flood = JSON.parse(process.argv[2]);
const muted = process.argv[3] === "true";
const toggles = Number(process.argv[4]);
const matches = (heard) => (heard === muted ? "matches" : `does not match (${heard ? "muted" : "unmuted"})`);
console.log(`Stream Deck flood of ${toggles.toLocaleString("en")} toggles, 32 unanswered at a time: ` +
  `worked through in ${(flood.took / 1000).toFixed(2)} s, ${Math.round(toggles / (flood.took / 1000))} toggles a second (goal >= 2000); ` +
  `slowest page call ${flood.slowest.toFixed(1)} ms (inspector round trip ${flood.slowestTrip.toFixed(1)} ms; goal < 100 ms); ` +
  `RSS growth at most ${(flood.rssGrowth / 1024).toFixed(1)} MiB; microphone ${muted ? "muted" : "unmuted"}: ` +
  `watcher's last status ${matches(flood.watcherMuted)}, flooder's ${matches(flood.flooderMuted)}`);
JS
