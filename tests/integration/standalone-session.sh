# Sourced by the checks that drive the real Standalone as a player does: a private Xvfb display
# with no window manager (windows stay where they open), a private home, the Standalone started
# on it, and the small steps every such check takes. The sourcing script sets `out` (its folder
# for pictures) and `here` (this folder), and calls standalone_session TOOL... first.

# Skips (exit 77) unless the tools named and python3-xlib are installed, then starts the display
# and gives the session its own home; `work` is a scratch folder removed at exit.
standalone_session() {
    local tool
    for tool in Xvfb xdotool xwininfo "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    /usr/bin/python3 -c "import Xlib" 2>/dev/null || { echo "SKIP: python3-xlib is not installed"; exit 77; }

    work="$(mktemp -d)"
    mkdir -p "$out"
    xvfb_pid=""; standalone_pid=""
    trap standalone_session_end EXIT

    # -noreset keeps the atoms interned below after their client has gone, as a desktop's window
    # manager keeps them.
    Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
        sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$work/display")"
    /usr/bin/python3 "$here/x11-window.py" intern || { echo "FAIL: the display does not answer"; exit 1; }

    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
    mkdir -p "$XDG_CONFIG_HOME/morvella" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
}

standalone_session_end() {
    [ -n "$standalone_pid" ] && kill "$standalone_pid" 2>/dev/null && wait "$standalone_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}

# Starts the Standalone (its output in $work/standalone.log).
start_standalone() {
    "$1" >"$work/standalone.log" 2>&1 &
    standalone_pid=$!
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A box or menu left on the screen covers the window, so the steps after it would only fail too.
stop() { fail "$@"; import -window root "$out/last-screen.png"; echo "stopped; the screen is in $out/last-screen.png"; exit 1; }

# Retries a command for up to 20 s: the X server and the message thread answer when they can.
retry() {
    for _ in $(seq 1 200); do
        "$@" && return 0
        kill -0 "$standalone_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

# The id of a viewable top-level window with exactly this title.
window_id() {
    local id
    for id in $(xwininfo -root -tree | awk -v t=" \"$1\": " 'index($0, t) { print $1 }'); do
        viewable "$id" && { echo "$id"; return 0; }
    done
    return 1
}

geometry() {   # sets x y w h of a window
    local info; info="$(xwininfo -id "$1")"
    x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info"); y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
    w=$(awk '/Width:/ { print $2 }' <<<"$info"); h=$(awk '/Height:/ { print $2 }' <<<"$info")
}
