#!/usr/bin/env bash
# The renderer and the user's own presets: --list-presets shows them under "User/", reports the
# files it cannot read without stopping, and --preset reaches them after the factory library,
# by "User/<Category>/<Name>" even when a factory preset has the same name.
#   check-presets-user-render.sh <morvella-render>
set -u
render="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export XDG_DATA_HOME="$work/data"
folder="$XDG_DATA_HOME/morvella/presets"

# The user's presets, written by the renderer itself; one shares a factory preset's name, one
# sits in a category called "User", and one file is damaged.
"$render" --preset "Bass/Rubber Saw Bass" --set "Filter | Cutoff=300" \
    --write-preset "$folder/Bass/Rubber Saw Bass.xml" 2>/dev/null || fail "cannot write a user preset"
"$render" --preset "Pad/Dark Drone" --set "Output | Gain=-6" --write-preset "$folder/Pads/Warm.xml" 2>/dev/null \
    || fail "cannot write a user preset"
"$render" --preset "Init" --set "Oscillator 1 | Waveform=Square" --write-preset "$folder/User/Plain.xml" 2>/dev/null \
    || fail "cannot write a user preset"
mkdir -p "$folder/Broken"
echo "not a preset" >"$folder/Broken/Bad.xml"

"$render" --list-presets >"$work/list.txt" 2>"$work/list-err.txt" || fail "--list-presets stopped at an unreadable file"
grep -qx "Bass" "$work/list.txt" && grep -q "^  Bass/Rubber Saw Bass" "$work/list.txt" || fail "the factory list is gone"
for line in "User/Bass" "  User/Bass/Rubber Saw Bass" "User/Pads" "  User/Pads/Warm" "User/User" "  User/User/Plain"; do
    grep -q "^$line\(	\|$\)" "$work/list.txt" || fail "--list-presets lacks \"$line\""
done
if grep -q "Broken" "$work/list.txt"; then fail "the damaged file is listed as a preset"; fi
grep -q "$folder/Broken/Bad.xml: not XML" "$work/list-err.txt" || fail "the damaged file is not reported: $(cat "$work/list-err.txt")"

play() { # output args...
    local out="$1"; shift
    "$render" "$@" --tail 0.3 -o "$work/$out.wav" 2>"$work/$out.txt" || fail "render $* failed: $(tail -n 1 "$work/$out.txt")"
}

play factory --preset "Bass/Rubber Saw Bass"
play factory-name --preset "Rubber Saw Bass"
play user-key --preset "User/Bass/Rubber Saw Bass"
play user-file -s "$folder/Bass/Rubber Saw Bass.xml"
cmp -s "$work/factory.wav" "$work/factory-name.wav" || fail "a name alone does not find the factory preset first"
cmp -s "$work/user-key.wav" "$work/user-file.wav" || fail "\"User/Bass/Rubber Saw Bass\" does not play the user's file"
if cmp -s "$work/factory.wav" "$work/user-key.wav"; then fail "the user preset plays the factory sound"; fi

play warm-file -s "$folder/Pads/Warm.xml"
for key in "User/Pads/Warm" "Pads/Warm" "Warm" "warm"; do
    play warm --preset "$key"
    cmp -s "$work/warm.wav" "$work/warm-file.wav" || fail "--preset \"$key\" does not play the user's Pads/Warm"
done

play plain-file -s "$folder/User/Plain.xml"
for key in "User/User/Plain" "User/Plain" "Plain"; do
    play plain --preset "$key"
    cmp -s "$work/plain.wav" "$work/plain-file.wav" || fail "--preset \"$key\" does not play the user's User/Plain"
done

"$render" --preset "User/Pads/Nothing" -o "$work/x.wav" 2>"$work/err.txt" && fail "an unknown user preset was accepted"
tail -n 1 "$work/err.txt" | grep -q '^morvella-render: unknown preset: "User/Pads/Nothing"' \
    || fail "unknown user preset message: $(cat "$work/err.txt")"

# Without XDG_DATA_HOME the folder is under the home folder.
mkdir -p "$work/home/.local/share/morvella/presets/Keys"
cp "$folder/Pads/Warm.xml" "$work/home/.local/share/morvella/presets/Keys/Homely.xml"
HOME="$work/home" XDG_DATA_HOME="" "$render" --list-presets >"$work/home-list.txt" 2>/dev/null
grep -q "^  User/Keys/Homely" "$work/home-list.txt" || fail "~/.local/share/morvella/presets is not read when XDG_DATA_HOME is empty"

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "user preset render checks passed"
