#!/usr/bin/env bash
# Render the icon sources (net/velmora/corvane/icons/*.svg) to the PNGs the
# program loads. The PNGs are committed, so the build does not need this
# script; run it after changing an SVG and commit the result.
#
# Needs rsvg-convert (Debian package: librsvg2-bin).
set -euo pipefail

if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "render-icons.sh: rsvg-convert is missing." >&2
    echo "Install it with: apt-get install -y librsvg2-bin" >&2
    exit 1
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
icons="$here/../net/velmora/corvane/icons"

# source SVG | PNG resource name | size in pixels
table='
iconlogo32x32.svg|iconlogo32x32.png|32
Play-Normal-24x24.svg|Play-Normal-24x24.png|24
Stop-Normal-Red-24x24.svg|Stop-Normal-Red-24x24.png|24
fileopen.svg|fileopen.svg.png|24
filesave-2.1.svg|filesave-2.1.svg.png|24
viewmag+_2.2.svg|viewmag+_2.2.svg.png|24
'

count=0
while IFS='|' read -r svg png size; do
    [ -n "$svg" ] || continue
    if [ ! -f "$icons/$svg" ]; then
        echo "render-icons.sh: missing source $icons/$svg" >&2
        exit 1
    fi
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "$icons/$png" "$icons/$svg"
    echo "rendered $png (${size}x${size})"
    count=$((count + 1))
done <<< "$table"

# Every SVG in the folder must be in the table above.
for f in "$icons"/*.svg; do
    name="$(basename "$f")"
    if ! grep -q "^$name|" <<< "$table"; then
        echo "render-icons.sh: $name has no entry in the table" >&2
        exit 1
    fi
done

echo "$count icons rendered"
