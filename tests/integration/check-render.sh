#!/usr/bin/env bash
# Checks morvella-render end to end: a demo and a MIDI render give WAVs of the expected shape,
# and every kind of bad input is refused with one clear line and a non-zero exit.
set -u
render="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expect_wav() { # file samples rate
    [ -f "$1" ] || { fail "$1 was not written"; return; }
    [ "$(soxi -s "$1")" = "$2" ] || fail "$1 has $(soxi -s "$1") samples, expected $2"
    [ "$(soxi -r "$1")" = "$3" ] || fail "$1 has rate $(soxi -r "$1"), expected $3"
    [ "$(soxi -c "$1")" = "2" ] || fail "$1 is not stereo"
    [ "$(soxi -b "$1")" = "24" ] || fail "$1 is not 24-bit"
}

expect_refusal() { # description expected-text args...
    local what="$1" text="$2"; shift 2
    "$render" "$@" >"$work/out.txt" 2>"$work/err.txt"
    local rc=$?
    [ $rc -ne 0 ] || fail "$what: exit code 0"
    # Debug builds of the framework add their own lines (its version, assertions); the tool's
    # answer is one line of its own, the last one.
    [ "$(grep -c "^morvella-render:" "$work/err.txt")" -eq 1 ] || fail "$what: expected one error line, got: $(cat "$work/err.txt")"
    tail -n 1 "$work/err.txt" | grep -q "^morvella-render: .*$text" || fail "$what: message was: $(cat "$work/err.txt")"
    echo "refused ($what): $(tail -n 1 "$work/err.txt")"
}

# The demo phrase ends at 6 s; two seconds of tail follow.
"$render" -o "$work/demo.wav" || fail "demo render exited non-zero"
expect_wav "$work/demo.wav" 384000 48000

# One quarter note at 120 BPM (480 ticks per quarter), then the 2 s tail, at 44.1 kHz in odd blocks.
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk\x00\x00\x00\x0d\x00\x90\x45\x64\x83\x60\x80\x45\x00\x00\xff\x2f\x00' >"$work/note.mid"
"$render" "$work/note.mid" -r 44100 -b 100 -o "$work/note.wav" --set "Filter | Cutoff=1000" --set "44=-6" || fail "MIDI render exited non-zero"
expect_wav "$work/note.wav" 110250 44100
[ "$(sox "$work/note.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')" != "0.000000" ] || echo "note: render is silent (no engine yet?)"

# A saved state as XML text, then a parameter by choice text.
echo '<morvellaParameters 33="1" 34="500"/>' >"$work/state.xml"
"$render" -s "$work/state.xml" --set "Filter | Type=HP 12dB" --tail 0.5 -o "$work/state.wav" || fail "render with XML state failed"
expect_wav "$work/state.wav" 312000 48000

expect_refusal "missing MIDI file" "not found" "$work/missing.mid"
expect_refusal "missing state file" "not found" -s "$work/missing.state"
expect_refusal "unreadable MIDI file" "not a readable MIDI file" "$work/state.xml"
expect_refusal "unknown parameter" "unknown parameter" --set "Filter | Cutof=100" -o "$work/bad-set.wav"
ls "$work"/bad-set.wav* >/dev/null 2>&1 && fail "a render refused part way left a file: $(ls "$work"/bad-set.wav*)"
expect_refusal "value not a number" "not a number" --set "Filter | Cutoff=loud"
expect_refusal "bad sample rate" "not a number" -r fast
expect_refusal "unknown option" "unknown option" --frobnicate
echo "garbage" >"$work/garbage.state"
expect_refusal "state that is not a state" "neither a saved state" -s "$work/garbage.state"

# Tunings: a scale and a mapping render; a file that does not parse is refused with its line.
printf '! nine.scl\nNine steps\n 9\n! degrees\n133.3\n266.7\n400.0\n533.3\n666.7\n800.0\n933.3\n1066.7\n2/1\n' >"$work/nine.scl"
printf '12\n0\n127\n60\n69\n432.0\n9\n0\n1\n2\n3\n4\n5\n6\n7\nx\n8\nx\nx\n' >"$work/a432.kbm"
printf '12\n0\n127\n60\n69\n432.0\n9\n0\n1\n2\n3\n4\n5\n6\n7\n8\nx\nx\nx\n' >"$work/gap.kbm"
expect_refusal "mapping whose reference key is unmapped" "gap.kbm: the reference note 69 is an unmapped key" --kbm "$work/gap.kbm"
"$render" "$work/note.mid" --scl "$work/nine.scl" --kbm "$work/a432.kbm" -o "$work/tuned.wav" || fail "render with a tuning failed"
printf 'Bad\n2\n3/0\n2/1\n' >"$work/bad.scl"
expect_refusal "scale that does not parse" "bad.scl, line 3: '3/0' is not a ratio" --scl "$work/bad.scl"
expect_refusal "missing scale file" "not found" --scl "$work/missing.scl"

cp "$work/note.mid" "$work/keep.mid"
expect_refusal "output over input" "overwrite" "$work/keep.mid" -o "$work/keep.mid"
cmp -s "$work/note.mid" "$work/keep.mid" || fail "input file was changed"

# A damaged file whose note-off lies five hours (17,280,000 ticks) after its note-on: refused
# before anything is written, naming the last event and the option that raises the limit.
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk\x00\x00\x00\x0f\x00\x90\x45\x64\x88\x9e\xd8\x00\x80\x45\x00\x00\xff\x2f\x00' >"$work/hours.mid"
expect_refusal "MIDI file with an event hours away" "hours.mid: .*last MIDI event is at 5:00:00 (18000 s).*--max-seconds" \
    "$work/hours.mid" -o "$work/hours.wav"
ls "$work"/hours.wav* >/dev/null 2>&1 && fail "a refused render left a file: $(ls "$work"/hours.wav*)"
# The limit is the whole render, tail included: the note file lasts 0.5 s + 2 s.
expect_refusal "render longer than --max-seconds" "longer than 0:00:02 (2 s) needs --max-seconds" \
    "$work/note.mid" --max-seconds 2 -o "$work/limit.wav"
"$render" "$work/note.mid" --max-seconds 2.5 -o "$work/limit.wav" 2>/dev/null || fail "a render of exactly --max-seconds was refused"
expect_wav "$work/limit.wav" 120000 48000
expect_refusal "maximum length of zero" "above 0 seconds" --max-seconds 0
expect_refusal "maximum length not a number" "not a number" --max-seconds long

# Each filter routing switch answers to its own name: setting one by name turns off that ID alone.
attribute() { # file id
    grep -oE "(^|[[:space:]])$2=\"[^\"]*\"" "$1" | head -1 | sed -E 's/.*="([^"]*)"/\1/'
}
for row in "Filter | Oscillator 3:41:42" "Filter | Oscillator 4:42:41"; do
    IFS=: read -r name id other <<< "$row"
    "$render" --set "$name=0" --write-preset "$work/routing.xml" >/dev/null 2>"$work/err.txt" \
        || { fail "--set \"$name=0\" was refused: $(tail -n 1 "$work/err.txt")"; continue; }
    [ "$(attribute "$work/routing.xml" "$id")" = "0" ] || fail "\"$name\" did not turn off ID $id"
    [ "$(attribute "$work/routing.xml" "$other")" = "1" ] || fail "\"$name\" also changed ID $other"
    echo "by name: \"$name\" -> ID $id"
done

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "morvella-render checks passed"
