#!/usr/bin/env bash
# Renders the tray and window images from their SVG sources (rsvg-convert, package librsvg2-bin).
# The PNGs are committed; run this after editing an SVG.
set -euo pipefail
cd "$(dirname "$0")"
for name in tray_icon_unmuted tray_icon_muted window_icon_muted; do
  rsvg-convert --format=png --output="$name.png" "$name.svg"
done
