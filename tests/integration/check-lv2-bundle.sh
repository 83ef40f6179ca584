#!/usr/bin/env bash
# Checks the built LV2 bundle the way an LV2 host sees it: lilv finds the URI, it is an
# instrument with a MIDI input and two audio outputs, and it declares 142 distinct parameters.
set -u
bundle="$1"
uri="urn:morvella:synth"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in lv2ls lv2info; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (package lilv-utils)"; exit 0; }
done

export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"

lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri"

info="$(lv2info "$uri")"
echo "$info" | grep -q "Class:.*Instrument Plugin" || fail "not listed as an instrument: $(echo "$info" | grep Class: | head -1)"
# One record per port: its two type lines joined.
ports="$(echo "$info" | awk '/^\tPort [0-9]+:/ { if (p) print p; p = "" } /Type:|^\t\t     +http/ { p = p " " $NF } END { print p }')"
audio_out=$(echo "$ports" | grep "AudioPort" | grep -c "OutputPort")
[ "$audio_out" -eq 2 ] || fail "expected 2 audio outputs, found $audio_out"
echo "$ports" | grep "AtomPort" | grep -q "InputPort" || fail "no atom input port"
awk '/a lv2:InputPort , atom:AtomPort/ { inport = 1 } /^\t\]/ { inport = 0 } inport && /midi:MidiEvent/ { found = 1 } END { exit !found }' \
    "$bundle/dsp.ttl" || fail "the input port does not take MIDI events"

ttl="$bundle/dsp.ttl"
names=$(awk '/^plug:/ { subject = $1 } /a lv2:Parameter/ { print subject }' "$ttl")
count=$(echo "$names" | grep -c .)
distinct=$(echo "$names" | sort -u | grep -c .)
[ "$count" -eq 142 ] || fail "manifest declares $count parameters, expected 142"
[ "$distinct" -eq 142 ] || fail "manifest has only $distinct distinct parameter names"
echo "$names" | grep -qvE '^plug:[A-Za-z][A-Za-z0-9_]*$' && fail "a parameter symbol does not start with a letter"

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "LV2 bundle checks passed: $uri, instrument, 2 audio outputs, MIDI in, $distinct parameters"
