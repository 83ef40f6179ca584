#!/usr/bin/env bash
# Checks the built LV2 bundle the way an LV2 host sees it: lilv finds the URI, it is an
# instrument with a MIDI input and two audio outputs, it declares 146 distinct parameters whose
# symbols sort into ID order and whose labels differ, in the sixteen module groups (and the note priority's own), it describes
# itself in more words than its name, and it names its author's web addresses.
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
[ "$count" -eq 146 ] || fail "manifest declares $count parameters, expected 146"
[ "$distinct" -eq 146 ] || fail "manifest has only $distinct distinct parameter names"
echo "$names" | grep -qvE '^plug:[A-Za-z][A-Za-z0-9_]*$' && fail "a parameter symbol does not start with a letter"

# Hosts list patch parameters sorted by URI text: sorted so, the symbols must run p001..p143.
expected_symbols="$(seq -f 'plug:p%03g' 1 146)"
[ "$(echo "$names" | LC_ALL=C sort)" = "$expected_symbols" ] \
    || fail "the symbols do not sort as text into ID order: $(echo "$names" | LC_ALL=C sort | head -4 | tr '\n' ' ')..."

# Known names at both ends and in between (a symbol must name its own parameter).
label_of() { awk -v s="plug:$1" '$1 == s { found = 1 } found && /rdfs:label/ { sub(/^[^"]*"/, ""); sub(/".*$/, ""); print; exit }' "$ttl"; }
for pair in 'p001|Voicing | Transpose' 'p041|Filter | Oscillator 3' 'p042|Filter | Oscillator 4' 'p044|Output | Gain' \
            'p091|Controller | PB +' 'p142|Controller 2 > Envelope 2 Level' 'p143|Voicing | Note Priority'; do
    symbol="${pair%%|*}"; label="${pair#*|}"
    [ "$(label_of "$symbol")" = "$label" ] || fail "$symbol is labelled \"$(label_of "$symbol")\", expected \"$label\""
done

# A host's parameter list tells parameters apart by label: no two may share one. (The
# parameter's own label is the one a tab in; its choices' labels sit deeper.)
labels="$(awk '/^plug:/ { subject = $1 } /a lv2:Parameter/ { parameter[subject] = 1 }
              /^\trdfs:label "/ { line = $0; sub(/^[^"]*"/, "", line); sub(/".*$/, "", line); label[subject] = line }
              END { for (p in parameter) print label[p] }' "$ttl")"
repeated="$(echo "$labels" | sort | uniq -d)"
[ -z "$repeated" ] || fail "parameters share a label: $(echo "$repeated" | tr '\n' ';')"
distinct_labels=$(echo "$labels" | sort -u | grep -c .)

# What hosts show about the plug-in: a description that says what it is, not the name again.
plugin_name="$(awk '/doap:name "/ { sub(/^[^"]*"/, ""); sub(/".*$/, ""); print; exit }' "$ttl")"
description="$(awk '/doap:description "/ { sub(/^[^"]*"/, ""); sub(/".*$/, ""); print; exit }' "$ttl")"
[ -n "$description" ] || fail "no doap:description"
[ "$description" != "$plugin_name" ] || fail "doap:description only repeats the name \"$plugin_name\""
for word in [Mm]onophonic synthesizer oscillators filter envelopes LFO; do
    echo "$description" | grep -qw -- "$word" || fail "doap:description does not mention \"$word\": \"$description\""
done
[ ${#description} -le 200 ] || fail "doap:description is ${#description} characters long"

# The sixteen module groups as port groups, each parameter in the group of its ID range, and
# the note priority's own Voicing group after them.
groups=$(grep -c 'a pg:Group' "$ttl")
[ "$groups" -eq 17 ] || fail "manifest declares $groups parameter groups, expected 17"
group_ranges='Voicing:1:2
Glide:3:7
Oscillator 1:8:15
Oscillator 2:16:23
Oscillator 3:24:29
Oscillator 4:30:31
Filter:32:43
Output:44:44
Envelope 1:45:51
Envelope 2:52:68
LFO:69:90
Pitchwheel:91:92
Velocity:93:103
Aftertouch:104:116
Controller 1:117:128
Controller 2:129:142
Voicing:143:146'
# parameter number -> the lv2:name of the group it points at
membership="$(awk '
    /^[^ \t]/ { subject = $1 }
    /a lv2:Parameter/ { parameter[subject] = 1 }
    /pg:group plug:/ { group[subject] = $2 }
    /lv2:name "/ { line = $0; sub(/^[^"]*"/, "", line); sub(/".*$/, "", line); name[subject] = line }
    END { for (p in parameter) { n = p; sub(/^plug:p0*/, "", n); print n "\t" name[group[p]] } }' "$ttl")"
bad_members=0
while IFS=: read -r group first last; do
    for id in $(seq "$first" "$last"); do
        actual="$(echo "$membership" | awk -F'\t' -v id="$id" '$1 == id { print $2 }')"
        if [ "$actual" != "$group" ]; then
            [ $bad_members -lt 4 ] && echo "  p$(printf %03d "$id") is in group \"$actual\", expected \"$group\""
            bad_members=$((bad_members + 1))
        fi
    done
done <<< "$group_ranges"
[ $bad_members -eq 0 ] || fail "$bad_members parameters are not in the group of their ID range"

# The author's homepage and e-mail: web addresses, not files next to the bundle.
echo "$info" | grep -q "Author Homepage: *https://morvella.org" || fail "author homepage: $(echo "$info" | grep 'Author Homepage')"
echo "$info" | grep -qE "Author Email: *mailto:[^ ]+@morvella.org" || fail "author e-mail: $(echo "$info" | grep 'Author Email')"

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "LV2 bundle checks passed: $uri, instrument, 2 audio outputs, MIDI in, $distinct parameters p001..p143 in text order with $distinct_labels distinct labels, $groups groups, author details, a ${#description}-character description"
