#!/usr/bin/env bash
# Morvella in a real DAW: Debian's Ardour 7 driven headless through its Lua session tool on the
# dummy backend at 48 kHz. A MIDI track plays the built bundle, the master is exported to WAV and
# checked: A4 sounds at 440 Hz, the note starts at the sample where it was placed, and a parameter
# changed through Ardour survives saving and reopening the session.
#   ardour-real-daw.sh <lv2|vst3> <bundle> <morvella-hostcheck> <work folder>
# Exits 77 (skipped) only when Ardour is not installed.
set -u
format="$1"; bundle="$(cd "$2" && pwd)"; hostcheck="$3"; work="$4"
here="$(cd "$(dirname "$0")" && pwd)"

# A4 placed inside a block of every power-of-two size, a whole number of ticks at 120 BPM.
onset=14425
onset_tolerance=4
attempts=8

if ! command -v ardour7-lua >/dev/null; then
    echo "SKIP: ardour7-lua is not installed (package ardour; scripts/setup installs it)"
    exit 77
fi

rm -rf "$work"; mkdir -p "$work"
# Ardour reads and writes its configuration, caches and plug-in folders under HOME.
export HOME="$work/home"
mkdir -p "$HOME/.config/ardour7/export"

fail() { echo "FAIL: $*"; exit 1; }

# Float samples, no dither, no normalising: the export is what the plug-in played.
cat >"$HOME/.config/ardour7/export/morvella-float.format" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Morvella float WAV" id="5d0c6b52-3f1e-4f7e-9a55-6d6f7276656c" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="SR_Session"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
EOF
cat >"$HOME/.config/ardour7/export/morvella-float.preset" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="5d0c6b52-3f1e-4f7e-9a55-6d6f72766570" name="Morvella float WAV">
  <ExportFormat id="5d0c6b52-3f1e-4f7e-9a55-6d6f7276656c"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF

case "$format" in
    lv2)
        mkdir -p "$HOME/.lv2"
        ln -s "$bundle" "$HOME/.lv2/Morvella.lv2"
        # Only the bundle under test (Ardour adds its own plug-ins itself).
        export LV2_PATH="$HOME/.lv2"
        plugin_type=LV2
        ;;
    vst3)
        mkdir -p "$HOME/.vst3"
        ln -s "$bundle" "$HOME/.vst3/Morvella.vst3"
        # Ardour lists a VST3 only from its scanner's cache, and only when the cache is newer
        # than the module.
        LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Morvella.vst3" \
            >"$work/vst3-scanner.log" 2>&1 || { cat "$work/vst3-scanner.log"; fail "Ardour's VST3 scanner failed"; }
        find "$HOME/.cache/ardour7" -type f -exec touch {} +
        plugin_type=VST3
        ;;
    *) fail "unknown format $format" ;;
esac

session="$work/session"
exports="$work/export"

# Runs one Lua stage until it ends with a result. A run that reports a failure is final; one that
# dies without a result is run again: Ardour crashes now and then in its own threads, mostly from
# an overrun of its own export buffer when the session closes, with any instrument.
run_stage() {
    local stage="$1"; shift
    local wavs=("$@")
    for attempt in $(seq 1 $attempts); do
        local log="$work/$stage-$attempt.log"
        ardour7-lua "$here/ardour-session.lua" "$stage" "$plugin_type" "$session" "$exports" "$onset" >"$log" 2>&1
        local status=$?
        grep "morvella-ardour:" "$log"
        # A failed check or a script error is a result: never run again.
        grep -qE "^morvella-ardour: FAIL|^Error: " "$log" && { tail -n 20 "$log"; fail "$stage: the Ardour run failed"; }
        if grep -q "morvella-ardour: done" "$log" && (cd "$exports" && ls "${wavs[@]}" >/dev/null 2>&1); then
            return 0
        fi
        echo "$stage: attempt $attempt ended without a result (exit status $status); running it again"
        tail -n 5 "$log"
        if [ "$stage" = create ]; then rm -rf "$session"; fi
        (cd "$exports" 2>/dev/null && rm -f "${wavs[@]}")
    done
    fail "$stage: no result in $attempts attempts"
}

mkdir -p "$exports"
run_stage create default.wav changed.wav
run_stage reload reloaded.wav

failures=0
analyse() {
    local what="$1"; shift
    if "$hostcheck" --analyse "$@"; then echo "PASS: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

# The note sounds from 0.30 s to 1.30 s; the pitch is read from 0.5 s on.
analyse "$format: A4 plays at 440 Hz"                 "$exports/default.wav" --expect-hz 440 --from 0.5 --max-peak 0.99
analyse "$format: the changed octave plays at 880 Hz" "$exports/changed.wav" --expect-hz 880 --from 0.5 --max-peak 0.99
analyse "$format: the octave survives saving and reopening the session" \
        "$exports/reloaded.wav" --expect-hz 880 --from 0.5 --max-peak 0.99

if "$hostcheck" --analyse "$exports/default.wav" --onset $onset --onset-tolerance $onset_tolerance; then
    echo "PASS: $format: the note starts at sample $onset"
else
    echo "FAIL: $format: the note does not start at sample $onset"
    failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "Ardour $format checks passed"
