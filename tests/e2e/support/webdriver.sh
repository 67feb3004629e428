# WebDriver helpers for end-to-end suites (source this file). They start an automation entry point
# with the remote inspector on a free port, WebKitWebDriver against it, and open a session:
#   wd_start APP_BINARY      sets WD_URL and WD_SESSION (both windows' views are controllable)
#   wd_post PATH JSON        POST to the session, prints the reply
#   wd_get PATH              GET from the session
#   wd_exec SCRIPT           runs a script in the current window, prints its "value" as JSON
#   wd_window_for LABEL      switches to the window whose page has that label
#   wd_stop                  ends the session and both processes
wd_free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

wd_wait() {  # wd_wait SECONDS COMMAND...: polls until the command succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

wd_start() {
  local inspector_port driver_port
  inspector_port=$(wd_free_port)
  driver_port=$(wd_free_port)
  WEBKIT_INSPECTOR_SERVER=127.0.0.1:$inspector_port "$1" > "${WD_LOG_DIR:-/tmp}/wd-app.log" 2>&1 &
  WD_APP_PID=$!
  WebKitWebDriver --target=127.0.0.1:$inspector_port --port=$driver_port > "${WD_LOG_DIR:-/tmp}/wd-driver.log" 2>&1 &
  WD_DRIVER_PID=$!
  WD_URL=http://127.0.0.1:$driver_port
  wd_wait 30 curl -sf "$WD_URL/status" || return 1
  local reply
  # The inspector server may take a moment to accept the driver.
  wd_wait 30 sh -c "curl -sf -X POST -d '{\"capabilities\":{}}' $WD_URL/session > ${WD_LOG_DIR:-/tmp}/wd-session.json" || return 1
  reply=$(cat "${WD_LOG_DIR:-/tmp}/wd-session.json")
  WD_SESSION=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["value"]["sessionId"])' "$reply")
}

wd_post() { curl -s -X POST -H 'Content-Type: application/json' -d "$2" "$WD_URL/session/$WD_SESSION$1"; }
wd_get() { curl -s "$WD_URL/session/$WD_SESSION$1"; }

wd_exec() {
  local body
  body=$(python3 -c 'import json,sys; print(json.dumps({"script": sys.argv[1], "args": []}))' "$1")
  wd_post /execute/sync "$body" | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["value"]))'
}

wd_window_for() {
  local handle
  for handle in $(wd_get /window/handles | python3 -c 'import json,sys; print(" ".join(json.load(sys.stdin)["value"]))'); do
    wd_post /window "{\"handle\":\"$handle\"}" > /dev/null
    if [ "$(wd_exec 'return window.__TAVU_INTERNALS__ && window.__TAVU_INTERNALS__.label')" = "\"$1\"" ]; then
      return 0
    fi
  done
  return 1
}

wd_stop() {
  [ -n "${WD_SESSION:-}" ] && curl -s -X DELETE "$WD_URL/session/$WD_SESSION" > /dev/null
  kill "${WD_DRIVER_PID:-}" "${WD_APP_PID:-}" 2>/dev/null || true
  wait "${WD_DRIVER_PID:-}" "${WD_APP_PID:-}" 2>/dev/null || true
}
