#!/usr/bin/env bash
# Morvella in a real LV2 host: a JACK server on its dummy driver, the plug-in in jalv, notes from
# jack_midiseq, a recording by jack_rec, and the recording checked for level, pitch and clipping.
#   jalv-real-host.sh <Morvella.lv2 bundle> <morvella-hostcheck> <work folder>
# Exits 77 (skipped) only when the host packages are missing.
set -u
bundle="$(cd "$1" && pwd)"; hostcheck="$2"; work="$3"
uri="urn:morvella:synth"
rate=48000

for tool in jackd jalv jack_midiseq jack_rec jack_connect jack_lsp; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (packages jackd2 and jalv; scripts/setup installs them)"
        exit 77
    fi
done

rm -rf "$work"; mkdir -p "$work"
. "$(dirname "$0")/jack-session.sh" morvella-test

wait_for_port() {
    for _ in $(seq 1 100); do
        jack_lsp 2>/dev/null | grep -qx "$1" && return 0
        sleep 0.2
    done
    fail "port $1 did not appear"
}

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r $rate -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    jack_lsp >/dev/null 2>&1 && break
    kill -0 "${pids[0]}" 2>/dev/null || fail "jackd did not start"
    sleep 0.2
done
jack_lsp >/dev/null 2>&1 || fail "jackd does not answer"

# jalv reads commands from its standard input and ends at its end: a FIFO held open keeps it up.
mkfifo "$work/jalv.in"
LV2_PATH="$(dirname "$bundle"):${LV2_PATH:-/usr/lib/lv2}" \
    jalv -x -n synth "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$work/jalv.in"
wait_for_port "synth:audio_out_1"
wait_for_port "synth:in"

# Note 69 (440 Hz) for half a second in every second.
jack_midiseq seq $rate 0 69 $((rate / 2)) >"$work/midiseq.log" 2>&1 &
pids+=($!)
wait_for_port "seq:out"
jack_connect seq:out synth:in || fail "cannot connect seq:out to synth:in"

jack_rec -f "$work/morvella-jalv.wav" -d 3 -b 24 synth:audio_out_1 synth:audio_out_2 >"$work/rec.log" 2>&1 \
    || fail "jack_rec failed"

kill -0 "${pids[1]}" 2>/dev/null || fail "jalv stopped while playing"

# The default patch is one sawtooth at half level: it must sound, at the played pitch, without
# reaching full scale.
"$hostcheck" --analyse "$work/morvella-jalv.wav" --expect-hz 440 --max-peak 0.99 --from -1 \
    || fail "the recording is not what was played"
echo "jalv real-host test passed"
