#!/usr/bin/env bash
# Drives both windows of the automation entry point through WebDriver.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=webdriver.sh
source "$here/webdriver.sh"
export WD_LOG_DIR=$(mktemp -d)
export HOME=$WD_LOG_DIR XDG_CONFIG_HOME=$WD_LOG_DIR/.config XDG_DATA_HOME=$WD_LOG_DIR/.local/share XDG_CACHE_HOME=$WD_LOG_DIR/.cache
trap 'wd_stop; rm -rf "$WD_LOG_DIR"' EXIT
wd_start "$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
wd_window_for main || fail "no window main"
[ "$(wd_exec 'return location.href')" = '"tavu://localhost/index.html"' ] || fail "main page"
wd_window_for overlay || fail "no window overlay"
version=$(wd_post /execute/async '{"script":"const done = arguments[0]; window.__TAVU_INTERNALS__.invoke(\"plugin:app|version\").then(done, done);","args":[]}')
case "$version" in *'"value":"0.1.0"'*) ;; *) fail "version: $version" ;; esac
echo "ok"
