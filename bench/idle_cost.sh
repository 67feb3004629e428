#!/usr/bin/env bash
# What the program costs while it shows something, each case in a fresh start on a private
# desktop: the CPU of the whole process tree (the program and its web processes) over a window of
# SECONDS, read from /proc, and the memory of the tree.
#   hidden in the tray, nothing happening     (anchor 0; and what the sound server adds to its
#                                              own idle CPU, measured first in the same run)
#   main window on Home: sound coming in on the microphone, silence, muted (sound coming in)
#   Volume Mixer open, two applications playing
#   overlay shown, sound coming in, for each visualizer (the main window hidden)
#   memory, main + overlay shown                (anchor: main alone)
# Sound coming in is a tone of changing loudness played into the microphone. Memory is the PSS of
# the tree and, as it would be with no other program sharing its pages (another WebKit program
# on the machine takes a share of the libraries' pages), the tree's own: each shared page once.
# Usage: bench/idle_cost.sh [build-dir] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
window=${2:-20}
settle=6  # after the main window maps: the pages load and the splash ends
# shellcheck source=bench/session.sh
source "$here/bench/session.sh"
trap bench_session_stop EXIT
bench_session_start
config_dir="$XDG_CONFIG_HOME/com.dovane.tavu"
hz=$(getconf CLK_TCK)

descendants() { local child; for child in $(pgrep -P "$1"); do echo "$child"; descendants "$child"; done; }

# Clock ticks (user + system) used so far by the given processes.
ticks() {
  local total=0 p fields
  for p in "$@"; do
    fields=$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null) || continue
    total=$((total + $(awk '{print $12 + $13}' <<<"$fields")))
  done
  echo "$total"
}

percent() {  # percent TICKS NANOSECONDS: per cent of one core
  awk -v t="$1" -v hz="$hz" -v ns="$2" 'BEGIN { printf "%.1f", 100 * t / hz / (ns / 1e9) }'
}

# Per cent of one core the processes (or, with a leading "tree", a process and its descendants)
# use over the measuring window; with "tree" the share of each process goes to standard error.
cpu_percent() {
  local list=("$@")
  if [ "${list[0]}" = tree ]; then list=("${list[1]}" $(descendants "${list[1]}")); fi
  local before=() after=() start end p i total=0
  for p in "${list[@]}"; do before+=("$(ticks "$p")"); done
  start=$(date +%s%N)
  sleep "$window"
  for p in "${list[@]}"; do after+=("$(ticks "$p")"); done
  end=$(date +%s%N)
  for i in "${!list[@]}"; do
    total=$((total + after[i] - before[i]))
    [ "${#list[@]}" -gt 1 ] && echo "  $(cat "/proc/${list[i]}/comm" 2>/dev/null): $(percent $((after[i] - before[i])) $((end - start))) %" >&2
  done
  percent "$total" $((end - start))
}

# Memory of a process and its descendants in MiB: "PSS OWN", where OWN counts every page the tree
# shares (with itself or others) once, as the PSS would be with no other program sharing them.
# The share of each process goes to standard error.
memory_mib() {
  local pids=("$1" $(descendants "$1")) p files=()
  for p in "${pids[@]}"; do
    echo "  $(cat "/proc/$p/comm" 2>/dev/null): $(awk '/^Pss:/ {s += $2} END {print int(s / 1024)}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0) MiB PSS" >&2
    [ -r "/proc/$p/smaps" ] && files+=("/proc/$p/smaps")
  done
  awk '
    function close_mapping() { if (key != "" && shared > most[key]) most[key] = shared; shared = 0 }
    /^[0-9a-f]+-[0-9a-f]+ / {
      close_mapping()
      # File pages by device, inode and offset; anonymous ones belong to their own mapping.
      key = ($5 != "0") ? $4 " " $5 " " $3 : FILENAME " " $1
      next
    }
    $1 == "Pss:" { pss += $2 }
    $1 == "Private_Clean:" || $1 == "Private_Dirty:" { own += $2 }
    $1 == "Shared_Clean:" || $1 == "Shared_Dirty:" { shared += $2 }
    END {
      close_mapping()
      for (k in most) own += most[k]
      printf "%d %d\n", pss / 1024, own / 1024
    }' "${files[@]}"
}

wait_until() { bench_wait_until "$@" || exit 1; }

tavu_pid=""
start_tavu() {  # start_tavu SETTINGS (JSON members): starts with the main window shown
  rm -f "$config_dir"/.window-state.json
  bench_settings "{\"overlay_position_x\": 300, \"overlay_position_y\": 200${1:+, $1}}"
  bench_program_start "${program_env[@]}"
  tavu_pid=$program_pid
  wait_until "the main window" bench_main_shown
  sleep "$settle"
}

stop_tavu() {
  kill "$tavu_pid"
  wait "$tavu_pid" 2>/dev/null || true
}

hide_main() {  # closing the main window hides it in the tray
  wmctrl -i -c "$(bench_main_window)"
  wait_until "the main window to hide" bench_main_hidden
  sleep 2
}

# A tone whose loudness rises and falls twice a second, like speech, so the level keeps changing;
# played into SINK ("feed": the microphone) by PLAYER (a pacat under a name holding "cat" and not
# "play", which pacat reads as its mode; the Volume Mixer
# lists one card per executable) until stopped.
tone_pids=()
tone_start() {  # tone_start SINK [FREQUENCY] [PLAYER]
  local player=${3:-pacat}
  if [ "$player" != pacat ]; then cp "$(command -v pacat)" "$session/$player"; player="$session/$player"; fi
  sox -n -r 48000 -c 1 -b 16 -e signed -t raw - synth 3600 sine "${2:-440}" tremolo 2 100 |
    "$player" --playback -d "$1" --format=s16le --rate=48000 --channels=1 &
  tone_pids+=($!)
  session_pids+=($!)
  sleep 2
}
tone_stop() {
  local pid
  for pid in "${tone_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  tone_pids=()
  sleep 2
}

program_env=()
pulse_pid=$(pgrep -f -n "pulseaudio -n -F $session/")
microphone=mic_feed

pulse_alone=$(cpu_percent "$pulse_pid")

start_tavu '"overlay_enabled": false'
hide_main
pulse_before=$(ticks "$pulse_pid")
tray=$(cpu_percent tree "$tavu_pid")
pulse_with=$(percent $(($(ticks "$pulse_pid") - pulse_before)) $((window * 1000000000)))
stop_tavu
echo "hidden in the tray, nothing happening: $tray % of one core (anchor 0); sound server $pulse_with % (alone $pulse_alone %)"

start_tavu '"overlay_enabled": false'
tone_start feed
home_sound=$(cpu_percent tree "$tavu_pid")
pactl set-source-mute "$microphone" 1
home_muted=$(cpu_percent tree "$tavu_pid")
pactl set-source-mute "$microphone" 0
tone_stop
home_silence=$(cpu_percent tree "$tavu_pid")
read -r main_pss main_own < <(memory_mib "$tavu_pid")
stop_tavu
echo "main window on Home: sound coming in $home_sound % of one core (goal <= 5 %); silence $home_silence % (goal <= 3 %); muted $home_muted %"

inspector_port=$(bench_free_port)
program_env=("WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$inspector_port")
start_tavu '"overlay_enabled": false'
program_env=()
node --experimental-websocket --no-warnings "$here/bench/page_eval.mjs" "$inspector_port" main \
  'document.querySelector("[aria-label=\"Volume Mixer\"]").click(), true' > /dev/null
tone_start speakers 440
tone_start speakers 660 second-pacat
wait_until "two sessions in the Volume Mixer" node --experimental-websocket --no-warnings "$here/bench/page_eval.mjs" \
  "$inspector_port" main 'document.querySelectorAll(".session-card").length === 2 || (() => { throw new Error("not yet"); })()'
mixer=$(cpu_percent tree "$tavu_pid")
tone_stop
stop_tavu
echo "Volume Mixer open, two applications playing: $mixer % of one core (goal <= 5 %)"

overlay=()
for visualizer in glow pulse border none; do
  start_tavu "\"overlay_enabled\": true, \"overlay_visualizer_type\": \"$visualizer\""
  hide_main
  tone_start feed
  overlay+=("$visualizer $(cpu_percent tree "$tavu_pid") %")
  tone_stop
  stop_tavu
done
echo "overlay shown, sound coming in: $(IFS=';'; echo "${overlay[*]}" | sed 's/;/, /g') of one core (goal <= 8 % each)"

start_tavu '"overlay_enabled": true'
read -r both_pss both_own < <(memory_mib "$tavu_pid")
stop_tavu
echo "memory of the tree, main + overlay shown: $both_own MiB as if unshared, PSS $both_pss MiB (goal <= 220 MiB); main alone $main_own MiB as if unshared, PSS $main_pss MiB"
