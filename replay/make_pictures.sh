#!/usr/bin/env bash
# Renders the bundled example's body for the README: docs/terrain-flat.png (down to the base -10) and
# docs/terrain-slab.png (1.5 thick). mesh2solid converts examples/terrain.dxf, mesh2solid-replay fuses
# the solids and writes the body's STL, and f3d renders it off screen under xvfb-run with a fixed camera
# (apt-get install f3d xvfb xauth).
#
# Usage: tools/replay/make_pictures.sh [BUILD_DIR]   (default: build/release, with both programs built)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
program="$build/src/driver/mesh2solid"
replay="$build/tools/replay/mesh2solid-replay"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/examples/terrain.dxf" "$work/"

# The STL is moved by the whole units of its lowest corner: the example's surface lies near x 0-10,
# y 0-11, and z 162-165 flat (base -10 at 0) or 1-4 as a slab. The flat body is a column 165 high,
# shown whole in a tall picture from high above, so that its top, where the relief is, comes nearest.
render() {
    local name="$1" thickness="$2" resolution="$3" focal="$4" position="$5"
    (cd "$work" && printf 'terrain.dxf\r\n%s.scr\r\n-10\r\n%s\r\n' "$name" "$thickness" | "$program" >/dev/null)
    "$replay" "$work/$name.scr" --fuse --stl "$work/$name.stl"
    xvfb-run -a f3d "$work/$name.stl" --dry-run --up=+Z --resolution="$resolution" --edges --fxaa \
        --color=0.85,0.75,0.55 --camera-view-angle=30 \
        --camera-focal-point="$focal" --camera-position="$position" \
        --output="$root/docs/terrain-$name.png"
}

render flat 0 600,900 5.3,5.5,100 -45,-70,305
render slab 1.5 900,600 5.3,5.5,2.5 -12,-22,20
