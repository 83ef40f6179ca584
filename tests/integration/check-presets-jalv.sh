#!/usr/bin/env bash
# A factory preset in a real LV2 host: jalv on a dummy JACK server switches to a preset with its
# own "preset" command, plays note 69 and is recorded. The preset chosen is a sine and its octave
# with the filter off, so the recording must hold 440 Hz and almost nothing above 3 kHz, where
# the default sawtooth is loud.
#   check-presets-jalv.sh <Morvella.lv2 bundle> <morvella-hostcheck> <work folder>
# Exits 77 (skipped) only when the host packages are missing.
set -u
bundle="$(cd "$1" && pwd)"; hostcheck="$2"; work="$3"
uri="urn:morvella:synth"
preset="$uri:preset:lead/pure_portamento_lead"
rate=48000

for tool in jackd jalv jack_midiseq jack_rec jack_connect jack_lsp sox; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

rm -rf "$work"; mkdir -p "$work"
. "$(dirname "$0")/jack-session.sh" morvella-preset

wait_for() { # what command...
    local what="$1"; shift
    for _ in $(seq 1 100); do "$@" && return 0; sleep 0.2; done
    fail "$what"
}

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r $rate -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
wait_for "jackd does not answer" jack_lsp

mkfifo "$work/jalv.in"
# jalv writes to a file here: line buffering lets its answers be read while it runs.
LV2_PATH="$(dirname "$bundle")" stdbuf -oL -eL jalv -x -n synth "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$work/jalv.in"
wait_for "jalv did not open its ports" sh -c 'jack_lsp | grep -qx synth:in'

echo "presets" >&3
wait_for "jalv does not list the preset" grep -q "$preset" "$work/jalv.log"
echo "preset $preset" >&3
sleep 1
if grep -q "Failed to find preset" "$work/jalv.log"; then fail "jalv cannot load $preset"; fi

jack_midiseq seq $rate 0 69 $((rate / 2)) >"$work/midiseq.log" 2>&1 &
pids+=($!)
wait_for "the sequencer did not start" sh -c 'jack_lsp | grep -qx seq:out'
jack_connect seq:out synth:in || fail "cannot connect seq:out to synth:in"

jack_rec -f "$work/preset.wav" -d 3 -b 24 synth:audio_out_1 synth:audio_out_2 >"$work/rec.log" 2>&1 || fail "jack_rec failed"
kill -0 "${pids[1]}" 2>/dev/null || fail "jalv stopped while playing"

"$hostcheck" --analyse "$work/preset.wav" --expect-hz 440 --max-peak 0.99 --from -1 || fail "the recording is not what was played"

rms() { sox "$@" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
all="$(rms "$work/preset.wav")"
high="$(sox "$work/preset.wav" -n highpass 3000 highpass 3000 stat 2>&1 | awk '/RMS +amplitude/ {print $3}')"
echo "RMS $all, above 3 kHz $high"
awk -v a="$all" -v h="$high" 'BEGIN { exit !(a > 0.01 && h < 0.02 * a) }' \
    || fail "the recording does not sound like the preset (RMS $all, above 3 kHz $high)"
echo "jalv preset test passed"
