#!/usr/bin/env bash
# Renders the tray and window images and the larger application icons from their SVG sources
# (rsvg-convert, package librsvg2-bin). The PNGs are committed; run this after editing an SVG.
# 32x32.png is not rendered: it is also the default window icon, kept pixel for pixel.
set -euo pipefail
cd "$(dirname "$0")"
for name in tray_icon_unmuted tray_icon_muted window_icon_muted; do
  rsvg-convert --format=png --output="$name.png" "$name.svg"
done
app_icon=../ui/art/tavu_icon_on.svg
rsvg-convert --format=png --width=128 --height=128 --output=128x128.png "$app_icon"
rsvg-convert --format=png --width=256 --height=256 --output=128x128@2x.png "$app_icon"
