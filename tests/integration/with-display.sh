#!/usr/bin/env bash
# Runs a command with an X display: the one given, or a private Xvfb started and stopped here by
# its PID. Without Xvfb the command runs as it is (the host check then opens editors off-screen).
set -u

if [ -n "${DISPLAY:-}" ] || ! command -v Xvfb >/dev/null; then
    exec "$@"
fi

work="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
    sleep 0.1
done

export DISPLAY=":$(head -n1 "$work/display")"
"$@"
