#!/usr/bin/env bash
# Installs the build into a fresh prefix (with a space in its path) and checks what a desktop
# looks for there: the executable, a valid desktop entry that starts it, and the entry's icon in
# every size we ship. Usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d "/tmp/tavu install XXXXXX")
trap 'rm -rf "$prefix"' EXIT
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
echo "installed and checked under $prefix"
