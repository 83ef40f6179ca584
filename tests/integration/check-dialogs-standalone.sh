#!/usr/bin/env bash
# The preset dialogs and message boxes of the real Standalone, driven with the mouse and the keys
# as a player does, on a private Xvfb display with no window manager (windows stay where they
# open). Each box must leave the screen once answered (by its button, Return, Escape or the
# window manager's close request), the instrument's window must have the keyboard focus again,
# and the preset files must be what the answer asked for.
#   check-dialogs-standalone.sh <Standalone> <folder for screenshots of failures>
set -u
standalone="$1"; out="$2"
here="$(cd "$(dirname "$0")" && pwd)"

. "$here/standalone-session.sh"
standalone_session import

presets="$XDG_DATA_HOME/morvella/presets"
start_standalone "$standalone"

# Top-level windows on the screen besides the instrument's (tooltips are not boxes).
boxes_on_screen() {
    local count=0 id
    for id in $(xwininfo -root -tree | grep -E '^ +0x[0-9a-f]+ "' | grep -v '"tooltip":' | awk '{ print $1 }'); do
        [ "$id" = "$main" ] || ! viewable "$id" || count=$((count + 1))
    done
    echo "$count"
}

click() { xdotool mousemove "$1" "$2" click 1; }

# Clicks at a point of the editor given in its own 100 % coordinates.
click_editor() { click $((editor_x + $1)) $((editor_y + $2)); }

# Opens the preset menu with a click on the preset's name and clicks the item this far above
# the menu's bottom edge (its rows keep their places from the bottom: Manual, Zoom, Tuning, then
# Delete, Rename and Save for the player's own presets, or Save alone).
choose_from_menu() {
    local menu="" attempt
    # A window that has only just appeared may not take the first click yet.
    for attempt in 1 2 3; do
        click_editor 1244 478
        for _ in $(seq 1 50); do menu="$(window_id menu)" && break; sleep 0.1; done
        [ -n "$menu" ] && break
    done
    [ -n "$menu" ] || stop "the preset menu did not open"
    # A slow build may map the menu before it has its final place and size.
    local last=""
    for _ in $(seq 1 20); do
        geometry "$menu"
        [ "$last" = "$x $y $w $h" ] && break
        last="$x $y $w $h"; sleep 0.2
    done
    # The menu highlights the row under the pointer on its own timer and a click chooses the
    # highlighted row, so the pointer rests on it first; nothing outside the process shows when
    # that has happened.
    for attempt in 1 2 3; do
        xdotool mousemove $((x + w / 2)) $((y + h - $1)) sleep 0.4 click 1
        # A click that comes too soon after the menu opened is not taken; a player clicks again.
        for _ in $(seq 1 30); do viewable "$menu" || return 0; sleep 0.1; done
    done
    stop "the preset menu did not take the click on its item"
}

# Chooses the menu's item this far above its bottom edge and waits for the box with this title;
# sets box (its id) and x y w h. A click that only closed the menu (a slow build's menu can take
# one too early) opens nothing, and the player chooses again; any other box is a fault.
open_box() {
    local attempt
    for attempt in 1 2 3; do
        choose_from_menu "$1"
        # A slow build maps a box before it has its title.
        for _ in $(seq 1 100); do
            window_id "$2" >/dev/null && { wait_for_box "$2"; return 0; }
            sleep 0.1
        done
        [ "$(boxes_on_screen)" = 0 ] || stop "the menu item opened another box than \"$2\""
    done
    stop "no \"$2\" box"
}

# Waits for the box with this title; sets box (its id) and x y w h.
wait_for_box() {
    box="$(retry window_id "$1")" || stop "no \"$1\" box"
    geometry "$box"
    before="$(boxes_on_screen)"
    # Keys typed before the box has the keyboard go to the window behind it.
    retry focused_on "$box" || stop "the \"$1\" box never had the keyboard"
}

# Answers the box on the screen with a key. A slow build can let the first press pass while the
# box is still taking the keyboard; a player whose box stays presses again.
press() {
    local attempt
    for attempt in 1 2 3; do
        xdotool key "$1"
        for _ in $(seq 1 30); do viewable "$box" || return 0; sleep 0.1; done
    done
}

focused_on() { [ "$(xdotool getwindowfocus)" = "$(($1))" ]; }
focused_on_instrument() { focused_on "$main"; }
no_boxes() { [ "$(boxes_on_screen)" = 0 ]; }

# After an answer: no box left on the screen, the focus back in the instrument's window, and
# the preset files as listed.
preset_files() { (cd "$presets" 2>/dev/null && find . -type f | sed 's|^\./||' | sort | paste -sd '|'); }
files_are() { [ "$(preset_files)" = "$1" ]; }

expect() {
    local what="$1" files="$2" after now
    retry no_boxes; after="$(boxes_on_screen)"
    # The answer is acted on once its box has left the screen.
    retry files_are "$files"; now="$(preset_files)"
    echo "$what: boxes on the screen ${before:-?} before, $after after; files: ${now:-none}"
    [ "$now" = "$files" ] || fail "$what: files are '${now}', expected '${files}'"
    [ "$after" = 0 ] || stop "$what: $after box(es) left on the screen"
    retry focused_on_instrument || fail "$what: the keyboard focus is on $(xdotool getwindowfocus), not the instrument's window $((main))"
    before=""
}

# The instrument's window as it shows, with the pointer away from it (no tooltip, no highlight).
picture() { xdotool mousemove 5 5; sleep 0.5; import -window "$main" "$1"; }

# A box answered so that nothing changes must leave the window as it was: where nothing redraws
# the area it covered, the box's picture would stay on the window. (Redrawn text and icons can
# differ from before by a level or two of a channel, hence the fuzz.)
unchanged() {
    # A slow build takes its time to redraw (a button's hover picture, say); a box left drawn
    # never goes.
    local differing attempt
    for attempt in $(seq 1 10); do
        picture "$work/after.png"
        differing="$(compare -metric AE -fuzz 10% "$work/before.png" "$work/after.png" "$out/$2-difference.png" 2>&1)"
        [ "$differing" = 0 ] && break
    done
    echo "$1: $differing pixels of the window differ from before the box"
    [ "$differing" = 0 ] || { cp "$work/before.png" "$out/$2-before.png"; cp "$work/after.png" "$out/$2-after.png"; fail "$1: the window shows $differing pixels that differ from before the box (see $out/$2-*.png)"; }
}

main="$(retry window_id Morvella)" || { cat "$work/standalone.log"; echo "FAIL: the Standalone's window did not appear"; exit 1; }
main="$(printf '0x%x' "$main")"
geometry "$main"
# The Standalone's frame: a border on each side and a title bar above the 1328 x 536 editor.
border=$(((w - 1328) / 2)); editor_x=$((x + border)); editor_y=$((y + h - 536 - border))

save=101; own_save=145; own_rename=123; own_delete=101   # menu rows above the bottom edge

open_box $save "Save Preset" && {
    click $((x + 185)) $((y + 117))                  # the name field
    xdotool type --delay 40 "First Sound"
    click $((x + 133)) $((y + 217))                  # "Save"
    expect "save by its button" "My Sounds/First Sound.xml"
}

# The name field has the keys as the box opens, its suggestion selected to be typed over.
open_box $own_rename "Rename Preset" && {
    xdotool type --delay 40 "Second Name" && press Return
    expect "rename typed at once, by Return" "My Sounds/Second Name.xml"
}

picture "$work/before.png"
open_box $own_save "Save Preset" && {
    click $((x + 185)) $((y + 117))
    xdotool key ctrl+a && xdotool type --delay 40 "Not Saved"
    click $((x + 229)) $((y + 217))                  # "Cancel"
    expect "save cancelled by its button" "My Sounds/Second Name.xml"
    unchanged "save cancelled by its button" save-cancelled
}

open_box $own_save "Save Preset" && {
    xdotool type --delay 40 "Not Saved Either" && press Escape
    expect "save cancelled by Escape" "My Sounds/Second Name.xml"
}

open_box $own_rename "Rename Preset" && {
    click $((x + 175)) $((y + 121))
    xdotool key ctrl+a && xdotool type --delay 40 "Not Renamed"
    /usr/bin/python3 "$here/x11-window.py" close "$box"
    expect "rename closed by the window manager" "My Sounds/Second Name.xml"
}

# The same name again: Return saves, and the question that follows is answered by Return too.
open_box $own_save "Save Preset" && {
    press Return
    wait_for_box "Replace Preset" && press Return
    expect "replace by Return" "My Sounds/Second Name.xml"
}

open_box $own_save "Save Preset" && {
    click $((x + 185)) $((y + 117))
    xdotool key ctrl+a BackSpace && press Return
    wait_for_box "Cannot Save Preset" && press Escape
    expect "empty name refused, message closed by Escape" "My Sounds/Second Name.xml"
}

open_box $own_delete "Delete Preset" && {
    /usr/bin/python3 "$here/x11-window.py" close "$box"
    expect "delete closed by the window manager" "My Sounds/Second Name.xml"
}

open_box $own_delete "Delete Preset" && {
    click $((x + 164)) $((y + 178))                  # "Delete"
    expect "delete by its button" ""
}

picture "$work/before.png"
click_editor 1311 519                                # the information button
wait_for_box "Morvella 0.9.1" && {
    press Return
    expect "About box by Return" ""
    unchanged "About box by Return" about
}

kill -0 "$standalone_pid" 2>/dev/null || { cat "$work/standalone.log"; fail "the Standalone ended"; }
if [ $failures -ne 0 ]; then echo "$failures failure(s); screenshots in $out"; exit 1; fi
echo "every box left the screen when answered and the instrument's window had the keys again"
