#!/usr/bin/env bash
# Renders the bodies for the README: the bundled example's, docs/terrain-flat.png (down to the base -10)
# and docs/terrain-slab.png (1.5 thick), the 180,000-face benchmark terrain's (make_terrain 300, base
# 130, just under its lowest corner), docs/terrain-large.png, and a gabled roof drawn over a smaller
# terrain in the same DXF, the two surfaces' solids united, docs/terrain-roof.png. mesh2solid converts the DXF,
# mesh2solid-replay builds the body and writes its STL, and f3d renders it off screen under xvfb-run with
# a fixed camera (apt-get install f3d xvfb xauth).
#
# Usage: replay/make_pictures.sh [BUILD_DIR]   (default: build/release, with the programs and
# tools/make_terrain built)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
program="$build/src/driver/mesh2solid"
replay="$build/replay/mesh2solid-replay"
make_terrain="$build/tools/make_terrain/make_terrain"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/examples/terrain.dxf" "$work/"

# The STL is moved by the whole units of its lowest corner: the example's surface lies near x 0-10,
# y 0-11, and z 162-165 flat (base -10 at 0) or 1-4 as a slab. The flat body is a column 165 high,
# shown whole in a tall picture from high above, so that its top, where the relief is, comes nearest.
render() {
    local name="$1" thickness="$2" resolution="$3" focal="$4" position="$5" dxf="${6:-terrain.dxf}" base="${7:--10}" edges="${8:-edges}"
    (cd "$work" && printf '%s\r\n%s.scr\r\n%s\r\n%s\r\n' "$dxf" "$name" "$base" "$thickness" | "$program" >/dev/null)
    "$replay" "$work/$name.scr" --fuse --stl "$work/$name.stl"
    local options=(--dry-run --up=+Z --resolution="$resolution" --fxaa)
    [ "$edges" = edges ] && options+=(--edges)
    xvfb-run -a f3d "$work/$name.stl" "${options[@]}" \
        --color=0.85,0.75,0.55 --camera-view-angle=30 \
        --camera-focal-point="$focal" --camera-position="$position" \
        --output="$root/docs/terrain-$name.png"
}

render flat 0 600,900 5.3,5.5,100 -45,-70,305
render slab 1.5 900,600 5.3,5.5,2.5 -12,-22,20
# The large terrain, 750 by 750 units with a relief of some 20 units, seen from a corner above.
"$make_terrain" 300 >"$work/large.dxf"
# Its 180,000 faces' edges would hide the relief: drawn without them.
render large 0 1200,700 375,330,0 -250,-420,520 large.dxf 130 no-edges

# A second surface in the same DXF: a gabled roof of 48 faces, 30 by 20 units, eaves at 160 and ridge at
# 166, over the 3,200-face terrain (make_terrain 40, up to 157 high), its faces after the terrain's.
"$make_terrain" 40 | tr -d '\r' | head -n -4 >"$work/roof.lf"
awk 'BEGIN {
    x0 = 512375; y0 = 4612380; n = 6; w = 5; d = 5
    for (side = 0; side < 2; ++side) for (i = 0; i < n; ++i) for (j = 0; j < 2; ++j) {
        xa = x0 + i * w; xb = xa + w
        ya = y0 + side * 10 + j * d; yb = ya + d
        za = side == 0 ? 160 + 0.6 * (ya - y0) : 166 - 0.6 * (ya - y0 - 10)
        zb = side == 0 ? 160 + 0.6 * (yb - y0) : 166 - 0.6 * (yb - y0 - 10)
        face(xa, ya, za, xb, ya, za, xb, yb, zb); face(xa, ya, za, xb, yb, zb, xa, yb, zb)
    }
    print "  0"; print "ENDSEC"; print "  0"; print "EOF"
}
function face(ax, ay, az, bx, by, bz, cx, cy, cz) {
    print "  0"; print "3DFACE"; print "  8"; print "TETTO"
    printf " 10\n%.4f\n 20\n%.4f\n 30\n%.4f\n 11\n%.4f\n 21\n%.4f\n 31\n%.4f\n", ax, ay, az, bx, by, bz
    printf " 12\n%.4f\n 22\n%.4f\n 32\n%.4f\n 13\n%.4f\n 23\n%.4f\n 33\n%.4f\n", cx, cy, cz, cx, cy, cz
}' >>"$work/roof.lf"
sed 's/$/\r/' "$work/roof.lf" >"$work/roof.dxf"
render roof 0 1200,750 50,55,10 -60,-95,80 roof.dxf 140
