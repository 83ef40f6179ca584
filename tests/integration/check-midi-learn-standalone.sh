#!/usr/bin/env bash
# MIDI learn in the real Standalone, driven with the mouse and the keys as a player does, on a
# private Xvfb display with no window manager: a knob's right-click menu, the knob waiting for a
# controller (a picture of the window is kept), Escape, a switch that a right click must not
# toggle, the tooltip and "Forget CC n" of a number the player's default map gave, and "Save as
# Default Map" writing the settings file. No MIDI device exists here, so a controller never
# arrives: the tests of the MIDI map play the controllers themselves.
#   check-midi-learn-standalone.sh <Standalone> <folder for the pictures>
set -u
standalone="$1"; out="$2"
here="$(cd "$(dirname "$0")" && pwd)"

. "$here/standalone-session.sh"
standalone_session import compare

# The player's default map gives CC 74 to "Filter | Resonance" (ID 35).
settings="$XDG_CONFIG_HOME/morvella/settings.xml"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<morvellaSettings zoom="100"><midiMap><controller number="74" parameter="35"/></midiMap></morvellaSettings>\n' >"$settings"

start_standalone "$standalone"

main="$(retry window_id Morvella)" || { cat "$work/standalone.log"; echo "FAIL: the Standalone's window did not appear"; exit 1; }
geometry "$main"
border=$(((w - 1328) / 2)); editor_x=$((x + border)); editor_y=$((y + h - 536 - border))

# Points of the editor at 100 %: the Filter panel's Cutoff and Resonance knobs and its key-follow switch.
cutoff=(684 148); resonance=(684 216); keyfollow=(722 175)

# A picture of part of the editor (its own coordinates).
picture() { import -window root -crop "$3x$4+$((editor_x + $1))+$((editor_y + $2))" +repage "$5"; }

# Right-clicks a control and clicks the menu row at this offset below the menu's top (rows: the
# parameter's name, "Learn MIDI CC" or "Cancel Learning", "Forget CC n" when it has one, a line,
# then the map's two items); prints the menu's height. A player whose click came too early
# clicks again.
menu_row() {
    local px=$((editor_x + $1)) py=$((editor_y + $2)) row="$3" menu="" attempt last
    for attempt in 1 2 3; do
        xdotool mousemove "$px" "$py" sleep 0.2 click 3
        for _ in $(seq 1 50); do menu="$(window_id menu)" && break; sleep 0.1; done
        [ -n "$menu" ] && break
    done
    [ -n "$menu" ] || stop "no menu opened on a right click at $1,$2"
    last=""
    for _ in $(seq 1 20); do
        geometry "$menu"
        [ "$last" = "$x $y $w $h" ] && break
        last="$x $y $w $h"; sleep 0.2
    done
    menu_height=$h
    for attempt in 1 2 3; do
        xdotool mousemove $((x + w / 2)) $((y + row)) sleep 0.4 click 1
        for _ in $(seq 1 30); do viewable "$menu" || return 0; sleep 0.1; done
    done
    stop "the menu did not take the click on its row"
}
learn_row=46; forget_row=68

# The pointer rests on an empty spot of the Filter panel: inside the window, which has the keys
# while the pointer is over it (no window manager), and over nothing that shows a hover.
rest() { xdotool mousemove $((editor_x + 760)) $((editor_y + 100)); sleep 0.3; }

same() {   # pixels that differ between two pictures
    compare -metric AE -fuzz 10% "$1" "$2" /dev/null 2>&1
}

# 1. The cutoff knob waits for a controller, and says so.
rest; sleep 0.2
picture 480 0 300 336 "$work/before.png"
menu_row "${cutoff[@]}" $learn_row
sleep 1
import -window root "$out/waiting-for-a-controller.png"
picture 600 100 180 100 "$out/waiting-knob.png"
picture 480 0 300 336 "$work/waiting.png"
changed="$(same "$work/before.png" "$work/waiting.png")"
echo "waiting for a controller: $changed pixels of the panels around the knob changed (the knob's frame and the bubble)"
[ "$changed" -gt 500 ] 2>/dev/null || fail "the knob does not show that it waits ($changed pixels changed)"

# Takes the picture again until it equals the one before (a busy machine redraws late); a
# change that stays is a fault.
settles_to() {   # before-picture, x y w h, name; sets left
    local attempt
    for attempt in $(seq 1 20); do
        picture "$2" "$3" "$4" "$5" "$work/$6.png"
        left="$(same "$1" "$work/$6.png")"
        [ "$left" = 0 ] && return 0
        sleep 0.5
    done
    return 1
}

# Escape cancels: the window is as it was. A player whose first press came before the knob had
# the keys presses again.
escape() {
    local attempt
    rest
    for attempt in 1 2 3; do
        xdotool key Escape; sleep 1
        picture 480 0 300 336 "$work/escaped.png"
        [ "$(same "$work/before.png" "$work/escaped.png")" = 0 ] && break
    done
    echo "Escape pressed $attempt time(s)"
}
escape
settles_to "$work/before.png" 480 0 300 336 after
echo "after Escape: $left pixels differ from before"
[ "$left" = 0 ] || { cp "$work/after.png" "$out/after-escape.png"; fail "Escape left $left pixels changed (see $out/after-escape.png)"; }

# 2. A right click on a switch opens its menu and does not toggle it.
rest
picture 710 163 24 24 "$work/switch-before.png"
menu_row "${keyfollow[@]}" $learn_row
escape
settles_to "$work/switch-before.png" 710 163 24 24 switch-after
echo "the key-follow switch after a right click and Escape: $left pixels changed"
[ "$left" = 0 ] || { cp "$work/switch-before.png" "$work/switch-after.png" "$out/"; fail "a right click changed the switch"; }

# 3. The default map's CC 74 on the resonance: named by the tooltip, offered to be forgotten.
xdotool mousemove $((editor_x + resonance[0])) $((editor_y + resonance[1])); sleep 1.8
picture 560 170 260 110 "$out/tooltip.png"
import -window root "$work/screen.png"
menu_row "${resonance[@]}" $forget_row
echo "the resonance's menu is $menu_height px high (one row more than a control without a controller)"
[ "$menu_height" -gt 120 ] || fail "the resonance's menu has no \"Forget CC 74\" row"

# Its menu now has no "Forget" row, and "Save as Default Map" (the row above the last) writes an
# empty map: the settings file keeps its zoom and loses the map.
menu_row "${resonance[@]}" $((113 - 35))
grep -q 'zoom="100"' "$settings" && ! grep -q "midiMap" "$settings" \
    && echo "Save as Default Map: the settings file is now $(tr -d '\n' <"$settings")" \
    || fail "the settings file after Save as Default Map: $(cat "$settings")"

kill -0 "$standalone_pid" 2>/dev/null || fail "the Standalone is gone: $(tail -n 5 "$work/standalone.log")"
echo "$failures failure(s)"
[ "$failures" = 0 ]
