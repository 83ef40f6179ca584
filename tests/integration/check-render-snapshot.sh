#!/usr/bin/env bash
# morvella-render --snapshot: the window as a PNG at each zoom, with the loaded preset's name in
# its preset bar, and a zoom out of range refused.
set -u
render="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A private settings folder: the player's own default zoom plays no part.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

for zoom in 75 100 150 200; do
    png="$work/window-$zoom.png"
    "$render" --snapshot "$png" --zoom "$zoom" --preset "Bass/Rubber Saw Bass" 2>"$work/err.txt" \
        || { fail "zoom $zoom: $(cat "$work/err.txt")"; continue; }
    size="$(identify -format '%wx%h' "$png" 2>/dev/null)"
    expected="$(( (1328 * zoom + 50) / 100 ))x$(( (536 * zoom + 50) / 100 ))"
    [ "$size" = "$expected" ] || fail "zoom $zoom: $size, expected $expected"
done

# The preset bar's line shows the preset's name: it differs between two presets.
"$render" --snapshot "$work/other.png" --preset "Pad/Dark Drone" 2>/dev/null || fail "second snapshot"
convert "$work/window-100.png" -crop 152x16+1168+470 +repage "$work/bar-a.png"
convert "$work/other.png" -crop 152x16+1168+470 +repage "$work/bar-b.png"
bar="$(compare -metric AE "$work/bar-a.png" "$work/bar-b.png" null: 2>&1)"
[ "${bar%% *}" -gt 20 ] 2>/dev/null || fail "the preset bar shows the same for two presets ($bar pixels differ)"

"$render" --snapshot "$work/x.png" --zoom 250 2>"$work/err.txt" && fail "zoom 250 accepted"
grep -q "zoom must be between 75 and 200" "$work/err.txt" || fail "zoom 250: $(cat "$work/err.txt")"
[ ! -e "$work/x.png" ] || fail "a refused snapshot wrote a file"

[ "$failures" -eq 0 ] && echo "snapshots: all checks passed"
exit "$failures"
