# Sourced by the benchmark scripts: a fresh private desktop and sound server (scripts/test-env),
# a tray watcher (bench/tray_watcher) and the program, all stopped by bench_session_stop.
# Expects $here (the checkout) and $build (the build folder).

bench_session_start() {  # a private desktop, a fresh configuration folder and a tray watcher
  session=$(mktemp -d /tmp/tavu-bench-XXXXXX)
  session_pids=()
  unset XDG_RUNTIME_DIR  # a previous session's, removed with it
  "$here/scripts/test-env" start "$session"
  # shellcheck disable=SC1091
  source "$session/env"
  export HOME="$session/home" XDG_CONFIG_HOME="$session/home/.config"
  mkdir -p "$XDG_CONFIG_HOME/com.dovane.tavu"
  mkfifo "$session/watcher.in"
  "$build/bench/tray_watcher" < "$session/watcher.in" > "$session/watcher.log" &
  session_pids+=($!)
  exec {watcher_in}> "$session/watcher.in"
  bench_wait_for_line "$session/watcher.log" '^ready'
}

bench_session_stop() {
  [ -n "${session:-}" ] || return 0
  exec {watcher_in}>&-
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$here/scripts/test-env" stop "$session"
  rm -rf "$session"
  session=
}

bench_settings() { echo "$1" > "$XDG_CONFIG_HOME/com.dovane.tavu/config.json"; }

bench_wait_for_line() {  # bench_wait_for_line FILE PATTERN [SECONDS]: polls until the file has a matching line
  local deadline=$((SECONDS + ${3:-60}))
  until grep -q "$2" "$1"; do
    ((SECONDS < deadline)) || { echo "bench: timed out waiting for '$2' in $1" >&2; return 1; }
    sleep 0.01
  done
}

bench_program_start() {  # starts the program (extra environment as NAME=VALUE arguments); sets program_pid
  env "$@" "$build/src/tavu" > "$session/program.log" 2>&1 &
  program_pid=$!
  session_pids+=("$program_pid")
}

bench_wait_for_tray() { bench_wait_for_line "$session/watcher.log" '^registered'; }

bench_start_until_tray() { bench_session_start; bench_program_start "$@"; bench_wait_for_tray; }

bench_toggle_by_tray() {  # bench_toggle_by_tray N: clicks "Mute/Unmute" N times, waits until done
  local done_before
  done_before=$(grep -c '^toggled' "$session/watcher.log" || true)
  echo "toggle $1" >&"$watcher_in"
  local deadline=$((SECONDS + 3600))
  until (($(grep -c '^toggled' "$session/watcher.log" || true) > done_before)); do
    ((SECONDS < deadline)) || { echo "bench: tray toggles did not finish" >&2; return 1; }
    sleep 0.1
  done
}

bench_free_port() {  # an unused loopback port
  node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })'
}

bench_rss_kib() { awk '$1 == "VmRSS:" {print $2}' "/proc/$1/status"; }

bench_median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

bench_wait_until() {  # bench_wait_until DESCRIPTION COMMAND...: polls the command for up to 60 s
  local what=$1; shift
  local deadline=$((SECONDS + 60))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "bench: timed out waiting for $what" >&2; return 1; }
    sleep 0.1
  done
}

bench_main_window() { xdotool search --onlyvisible --name '^Tavu$' 2>/dev/null | head -n1; }
bench_main_shown() { [ -n "$(bench_main_window)" ]; }
bench_main_hidden() { [ -z "$(bench_main_window)" ]; }
