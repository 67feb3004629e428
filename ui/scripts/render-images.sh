#!/usr/bin/env bash
# Renders the page images (600x600 RGBA PNG) from their SVG sources. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
ui=$(cd "$(dirname "$0")/.." && pwd)
render() { rsvg-convert --width 600 --height 600 --format png --output "$ui/src/assets/$2" "$1"; }
render "$ui/art/tavu_icon_on.svg" tavu_icon_on.png
render "$ui/art/tavu_icon_off.svg" tavu_icon_off.png
render "$ui/public/logo.svg" tavu_logo_on.png
