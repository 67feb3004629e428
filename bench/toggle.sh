#!/usr/bin/env bash
# The microphone toggle: a Stream Deck client's toggle until its status frame comes back, with the
# program running on a private desktop (tray registered, pages loaded); beside it, measured in the
# same run, a minimal libpulse program making the same change, a whole pactl process, and the
# audio layer alone (bench/toggle_bench).
# Usage: bench/toggle.sh [build-dir] [toggles]   (bench/run runs it in a network namespace)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
toggles=${2:-200}
# shellcheck source=bench/session.sh
source "$here/bench/session.sh"
trap bench_session_stop EXIT

bench_start_until_tray
sleep 3  # let both pages load and settle

deck=$(node "$here/bench/deck_toggle.mjs" "$toggles")
layers=$("$build/bench/toggle_bench" --benchmark_enable_random_interleaving=true --benchmark_format=json 2>/dev/null)
node - "$deck" "$layers" <<'JS'
const deck = JSON.parse(process.argv[2]);
const medians = Object.fromEntries(JSON.parse(process.argv[3]).benchmarks
  .filter((b) => b.aggregate_name === "median").map((b) => [b.run_name.split("/")[0], b.real_time]));
const minimal = medians.minimal_libpulse_toggle, pactl = medians.pactl_process_toggle, layer = medians.audio_layer_toggle;
const ms = (v) => v.toFixed(2) + " ms";
console.log(`Stream Deck toggle to status frame: ${ms(deck.all)} (mute ${ms(deck.mute)}, unmute ${ms(deck.unmute)}); ` +
  `minimal libpulse program ${ms(minimal)} (${(deck.all / minimal).toFixed(1)}x; goal <= 2x); ` +
  `pactl process ${ms(pactl)} (${(pactl / deck.all).toFixed(1)}x slower than the toggle; goal >= 5x)`);
console.log(`audio layer toggle (default + get + set): ${ms(layer)}; minimal libpulse program ${ms(minimal)} (${(layer / minimal).toFixed(2)}x)`);
JS
