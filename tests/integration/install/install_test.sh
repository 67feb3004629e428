#!/usr/bin/env bash
# Installs the build into a fresh prefix (with a space in its path) and checks what a desktop
# looks for there: the executable, a valid desktop entry that starts it, the entry's icon in
# every size we ship, and, on a fresh private desktop, a main window whose class is the entry's.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1
build=$2
source_dir=$3
prefix=$(mktemp -d "/tmp/tavu install XXXXXX")
desktop=$(mktemp -d /tmp/tavu-install-desktop-XXXXXX)
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  "$source_dir/scripts/test-env" stop "$desktop"
  rm -rf "$prefix" "$desktop"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" > /dev/null

[ -x "$prefix/bin/tavu" ] || fail "no executable bin/tavu"

entry=$prefix/share/applications/com.dovane.tavu.desktop
[ -f "$entry" ] || fail "no desktop entry share/applications/com.dovane.tavu.desktop"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx 'Exec=tavu' "$entry" || fail "the desktop entry does not start tavu"

icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 32 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "no icon share/icons/hicolor/${size}x${size}/apps/$icon.png"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  dimensions=$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')
  [ "$dimensions" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "$icon.png in ${size}x${size} is not ${size}x${size}"
done

wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wm_class" ] || fail "the desktop entry names no StartupWMClass"
"$source_dir/scripts/test-env" start "$desktop"
(
  # shellcheck disable=SC1091
  source "$desktop/env"
  export HOME="$desktop/home" XDG_CONFIG_HOME="$desktop/home/config"
  exec "$prefix/bin/tavu" > "$desktop/tavu.out" 2> "$desktop/tavu.err"
) &
program=$!
# shellcheck disable=SC1091
source "$desktop/env"
# A search fails while a window it walks goes away: searched again until the window is there.
main=
deadline=$((SECONDS + 120))
until main=$(xdotool search --onlyvisible --name '^Tavu$' 2>/dev/null | head -n1) && [ -n "$main" ]; do
  ((SECONDS < deadline)) || { cat "$desktop/tavu.err" >&2; fail "the main window did not map"; }
  sleep 0.1
done
classes=$(xprop -id "$main" WM_CLASS)
[ "$classes" = "WM_CLASS(STRING) = \"$wm_class\", \"$wm_class\"" ] ||
  fail "the main window's class is not the entry's $wm_class: $classes"
echo "installed and checked under $prefix"
