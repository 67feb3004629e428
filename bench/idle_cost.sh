#!/usr/bin/env bash
# What the program costs while nobody uses it, each case in a fresh start on a private desktop:
# the CPU of the whole process tree (the program and its web processes) over a window of
# SECONDS, read from /proc, and the memory (PSS) of the tree with both windows shown.
#   hidden in the tray, nothing happening   (anchor 0; and what the sound server adds to its own
#                                            idle CPU, measured first in the same run)
#   main window on Home, idle
#   overlay shown, sound coming in           (the main window hidden, a tone of changing
#                                            loudness played into the microphone)
#   PSS, main + overlay shown                (anchor: main alone)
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

# PSS of a process and its descendants; the share of each process goes to standard error.
pss_mib() {
  local kb=0 p own
  for p in "$1" $(descendants "$1"); do
    own=$(awk '/^Pss:/ {s += $2} END {print s+0}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    echo "  $(cat "/proc/$p/comm" 2>/dev/null): $((own / 1024)) MiB" >&2
    kb=$((kb + own))
  done
  echo $((kb / 1024))
}

main_window() { xdotool search --onlyvisible --name '^Tavu$' 2>/dev/null | head -n1; }
main_shown() { [ -n "$(main_window)" ]; }
main_hidden() { [ -z "$(main_window)" ]; }

wait_until() {  # wait_until DESCRIPTION COMMAND...: polls the command for up to 60 s
  local what=$1; shift
  local deadline=$((SECONDS + 60))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "idle_cost.sh: timed out waiting for $what" >&2; exit 1; }
    sleep 0.1
  done
}

tavu_pid=""
start_tavu() {  # start_tavu OVERLAY_ENABLED
  rm -f "$config_dir"/.window-state.json
  bench_settings "{\"overlay_enabled\": $1, \"overlay_position_x\": 300, \"overlay_position_y\": 200}"
  bench_program_start
  tavu_pid=$program_pid
  wait_until "the main window" main_shown
  sleep "$settle"
}

stop_tavu() {
  kill "$tavu_pid"
  wait "$tavu_pid" 2>/dev/null || true
}

hide_main() {  # closing the main window hides it in the tray
  wmctrl -i -c "$(main_window)"
  wait_until "the main window to hide" main_hidden
  sleep 2
}

pulse_pid=$(pgrep -f -n "pulseaudio -n -F $session/")

pulse_alone=$(cpu_percent "$pulse_pid")

start_tavu false
hide_main
pulse_before=$(ticks "$pulse_pid")
tray=$(cpu_percent tree "$tavu_pid")
pulse_with=$(percent $(($(ticks "$pulse_pid") - pulse_before)) $((window * 1000000000)))
stop_tavu
echo "hidden in the tray, nothing happening: $tray % of one core (anchor 0); sound server $pulse_with % (alone $pulse_alone %)"

start_tavu false
home=$(cpu_percent tree "$tavu_pid")
main_alone=$(pss_mib "$tavu_pid")
stop_tavu
echo "main window on Home, idle: $home % of one core"

start_tavu true
both=$(pss_mib "$tavu_pid")
hide_main
# A tone whose loudness rises and falls twice a second, like speech, so the level keeps changing.
sox -n -r 48000 -c 1 -b 16 -e signed -t raw - synth 3600 sine 440 tremolo 2 100 |
  pacat --playback -d feed --format=s16le --rate=48000 --channels=1 &
sound=$!
session_pids+=("$sound")
sleep 2
overlay=$(cpu_percent tree "$tavu_pid")
kill "$sound"
stop_tavu
echo "overlay shown, sound coming in: $overlay % of one core"
echo "PSS, main + overlay shown: $both MiB (main alone $main_alone MiB)"
