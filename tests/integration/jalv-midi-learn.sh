#!/usr/bin/env bash
# Values set by MIDI reach a real LV2 host: jalv (its GTK frame, the host side that reads the
# plug-in's notify port) on a dummy JACK server, the player's default MIDI map giving CC 20 to
# "Filter | Cutoff", and MPE on. CC 20 and two RPN 0 messages come from a JACK MIDI client;
# jalv's dump of what the plug-in sends must hold a patch:Set with each value.
#   jalv-midi-learn.sh <Morvella.lv2 bundle> <morvella-jack-cc> <work folder>
# Runs under a display (with-display.sh). Exits 77 (skipped) only when the host packages are missing.
set -u
bundle="$(cd "$1" && pwd)"; jackcc="$2"; work="$3"
uri="urn:morvella:synth"

for tool in jackd jalv.gtk3 jack_lsp; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (packages jackd2 and jalv; scripts/setup installs them)"
        exit 77
    fi
done

rm -rf "$work"; mkdir -p "$work/config/morvella"
. "$(dirname "$0")/jack-session.sh" morvella-learn

echo '<morvellaSettings><midiMap><controller number="20" parameter="34"/></midiMap></morvellaSettings>' \
    >"$work/config/morvella/settings.xml"

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    jack_lsp >/dev/null 2>&1 && break
    kill -0 "${pids[0]}" 2>/dev/null || fail "jackd did not start"
    sleep 0.2
done

mkfifo "$work/jalv.in"
XDG_CONFIG_HOME="$work/config" LV2_PATH="$(dirname "$bundle")" \
    stdbuf -oL -eL jalv.gtk3 -x -d -n synth -c morvella_synth_p145=1 "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$work/jalv.in"
for _ in $(seq 1 100); do
    jack_lsp 2>/dev/null | grep -qx synth:in && break
    sleep 0.2
done
jack_lsp 2>/dev/null | grep -qx synth:in || fail "jalv did not open its MIDI input"

# The values the plug-in sent, in order: "p034 20.0" per patch:Set in jalv's dump.
sent() {
    awk '/## Plugin => UI/ { plugin = 1 } /## UI => Plugin/ { plugin = 0 }
         plugin && /patch:property/ { match ($0, /:p[0-9]+>/); property = substr ($0, RSTART + 1, RLENGTH - 2) }
         plugin && /patch:value/ && property != "" { split ($0, q, "\""); print property, q[2]; property = "" }' "$work/jalv.log"
}

# Waits up to 5 s for the plug-in's last patch:Set of a property to be the value (within 0.01).
expect() {
    local property="$1" value="$2" what="$3"
    for _ in $(seq 1 50); do
        last="$(sent | awk -v p="$property" '$1 == p { v = $2 } END { print v }')"
        if [ -n "$last" ] && awk -v a="$last" -v b="$value" 'BEGIN { d = a - b; exit !(d < 0.01 && d > -0.01) }'; then
            echo "PASS: $what: jalv heard $property = $last (expected $value)"
            return 0
        fi
        sleep 0.1
    done
    fail "$what: jalv's last $property from the plug-in is '${last:-none}', expected $value"
}

# CC 20 across the cutoff's range: 20 + 19980 * (value / 127)^(1 / 0.199) Hz.
for step in "0 20" "64 658.2617" "127 20000"; do
    set -- $step
    "$jackcc" cc20 synth:in 1 20 "$1" || fail "cannot send CC 20 $1"
    expect p034 "$2" "CC 20 at $1"
done

# RPN 0 on a member channel of the default lower zone sets the MPE bend range; on its master
# channel, the wheel's ranges.
"$jackcc" rpn synth:in 2 101 0 100 0 6 24 38 0 || fail "cannot send the member channel's RPN 0"
expect p146 24 "RPN 0 of 24 semitones on channel 2"
"$jackcc" rpn synth:in 1 101 0 100 0 6 12 38 0 || fail "cannot send the master channel's RPN 0"
expect p091 12 "RPN 0 of 12 semitones on channel 1 (PB +)"
expect p092 -12 "RPN 0 of 12 semitones on channel 1 (PB -)"

kill -0 "${pids[1]}" 2>/dev/null || fail "jalv stopped"
echo "jalv MIDI learn test passed"
