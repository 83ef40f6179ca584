"""The morvella module: the catalogue, parameters, presets and state, renders equal to
morvella-render's, independence of Synths, the GIL, and the errors."""

import os
import pickle
import re
import subprocess
import threading
import time

import numpy as np
import pytest
import soundfile

import morvella
from conftest import SOURCE_DIR, note_events, write_midi

PHRASE = [(57, 100, 0.0, 0.3), (64, 80, 0.25, 0.3), (69, 127, 0.6, 0.5)]


def expected_parameters():
    """The table the C++ catalogue tests hold (ID, name, kind, minimum, maximum, default, skew)."""
    with open(os.path.join(SOURCE_DIR, "tests", "support", "ExpectedParameters.h")) as f:
        text = f.read()
    row = re.compile(r'\{ (\d+), "([^"]+)", "(\w+)", ([-\d.e]+)f, ([-\d.e]+)f, ([-\d.e]+)f, ([-\d.e]+)f \}')
    return [(int(i), n, k, float(lo), float(hi), float(d), float(s)) for i, n, k, lo, hi, d, s in row.findall(text)]


def test_parameter_table_equals_the_catalogue():
    kinds = {"floatSimple": "float", "floatShaped": "shaped", "integer": "integer", "boolean": "boolean", "choice": "choice"}
    expected = expected_parameters()
    assert len(expected) == len(morvella.parameters()) == len(morvella.Synth().parameters)
    for (i, name, kind, lo, hi, default, skew), p in zip(expected, morvella.parameters()):
        assert (p.id, p.name, p.kind) == (i, name, kinds[kind])
        assert (p.minimum, p.maximum, p.default) == pytest.approx((lo, hi, default), rel=1e-6)
        if kind == "floatShaped":
            assert p.skew == pytest.approx(skew, rel=1e-3)
        assert len(p.choices) == (hi - lo + 1 if kind == "choice" else 0)


def test_choices_are_the_plug_ins_texts():
    by_name = {p.name: p for p in morvella.parameters()}
    assert by_name["Filter | Type"].choices == ("LP 24dB", "LP 12dB", "BP 12dB", "HP 12dB")
    assert by_name["LFO | Waveform"].choices == ("Sine", "Triangle", "Ramp Up", "Ramp Down", "Square", "Random")


# The units the window prints after the values (" Hz", " ms", " dB", " %"), and the semitones
# and octaves that the transposes and octaves count.
@pytest.mark.parametrize("name, unit", [
    ("Filter | Cutoff", "Hz"), ("Filter | Drive", "dB"), ("Output | Gain", "dB"), ("Glide | Time", "ms"),
    ("Envelope 1 | Attack", "ms"), ("Envelope 2 | Decay", "ms"), ("Envelope 2 | Release", "ms"),
    ("Voicing | Transpose", "semitones"), ("Oscillator 3 | Transpose", "semitones"),
    ("Controller | PB +", "semitones"), ("Controller | PB -", "semitones"),
    ("Oscillator 1 | Octave", "octaves"), ("Oscillator 3 | Octave", "octaves"),
    ("LFO > Oscillators Transpose", "semitones"), ("Envelope 2 > Filter Cutoff", "%"),
    ("Controller 2 > Envelopes Level", "%"),
    # Shares of a range, switches, choices and numbers, and the LFO's two values whose meaning
    # follows "LFO | Synchronize".
    ("Filter | Resonance", ""), ("Oscillator 1 | Level", ""), ("Filter | Type", ""), ("Voicing | Legato", ""),
    ("Controller 1 | CC#", ""), ("LFO | Frequency", ""), ("LFO | Fade In", ""),
])
def test_units(name, unit):
    assert morvella.find_parameter(name).unit == unit


@pytest.mark.parametrize("key, value, expected", [
    ("Filter | Cutoff", 1200, 1200.0),
    ("34", 440.0, 440.0),
    (34, 20000, 20000.0),
    ("Output | Gain", -100, -100.0),
    ("Output | Gain", 12, 12.0),
    ("Oscillator 1 | Octave", -2, -2.0),
    ("Voicing | Legato", True, 1.0),
    ("Voicing | Legato", 0, 0.0),
    ("Filter | Type", "HP 12dB", 3.0),
    ("Filter | Type", 1, 1.0),
    ("LFO | Waveform", "Random", 5.0),
    ("Glide | Time", 250.5, 250.5),
])
def test_set_and_get(key, value, expected):
    synth = morvella.Synth()
    synth[key] = value
    assert synth[key] == pytest.approx(expected, rel=1e-6, abs=1e-6)
    assert synth[morvella.find_parameter(key).name] == synth[key]


def test_choice_reads_back_as_text():
    synth = morvella.Synth()
    synth["Filter | Type"] = "BP 12dB"
    assert synth.choice("Filter | Type") == "BP 12dB"


def test_presets_and_state():
    keys = morvella.presets()
    assert keys[0] == "Init/Init" and "Bass/Rubber Saw Bass" in keys and len(keys) == 44
    synth = morvella.Synth()
    synth.load_preset("Bass/Rubber Saw Bass")
    state = synth.state
    other = morvella.Synth()
    assert other.state != state
    other.state = state
    assert other.state == state
    assert [other[p.id] for p in other.parameters] == [synth[p.id] for p in synth.parameters]


def render_tool_output(render_tool, tmp_path, preset, rate, block, midi):
    out = tmp_path / f"tool-{rate}-{block}.wav"
    subprocess.run([render_tool, "--preset", preset, "--seed", "0", "--float", "-r", str(rate), "-b", str(block),
                    "--tail", "0.5", str(midi), "-o", str(out)], check=True, capture_output=True)
    data, file_rate = soundfile.read(str(out), dtype="float32", always_2d=True)
    assert file_rate == rate
    return data.T


@pytest.mark.parametrize("preset, rate, block, bpm", [
    ("Bass/Rubber Saw Bass", 48000, 512, 120),
    ("Bass/Rubber Saw Bass", 44100, 64, 120),
    ("Noise/Snare Noise Hit", 48000, 256, 120),               # the noise generator
    ("Sequence/Random Step Bleeps", 96000, 1000, 93),         # the random LFO at a tempo
    ("Sequence/Sixteenth Filter Wobble", 22050, 512, 140),    # tempo-synchronised LFO
    ("Lead/Singing Glide Lead", 48000, 1, 120),
])
def test_render_equals_morvella_render(render_tool, tmp_path, preset, rate, block, bpm):
    midi = write_midi(tmp_path / "phrase.mid", note_events(PHRASE), bpm=bpm)
    synth = morvella.Synth(sample_rate=rate, block_size=block, seed=0)
    synth.load_preset(preset)
    audio = synth.render(midi=midi, tail=0.5)
    expected = render_tool_output(render_tool, tmp_path, preset, rate, block, midi)
    assert audio.dtype == np.float32 and audio.shape == expected.shape
    assert np.abs(audio).max() > 0.01
    assert np.array_equal(audio, expected)


def test_notes_render_as_their_midi_file(tmp_path):
    midi = write_midi(tmp_path / "phrase.mid", note_events(PHRASE))
    synth = morvella.Synth()
    synth.load_preset("Pluck/Glass Pluck")
    by_notes = synth.render(notes=PHRASE, seconds=1.6)
    by_file = synth.render(midi=midi, seconds=1.6)
    assert by_notes.shape == (2, 76800)
    assert np.array_equal(by_notes, by_file)


def noisy_tempo_patch(synth):
    """A patch whose sound depends on the seed (noise, random LFO) and on the tempo (synchronised LFO)."""
    synth["Oscillator 4 | Power"] = True
    synth["Oscillator 4 | Level"] = 0.3
    synth["LFO | Power"] = True
    synth["LFO | Waveform"] = "Random"
    synth["LFO | Synchronize"] = True
    synth["LFO > Filter Cutoff"] = 80
    synth["Filter | Power"] = True
    synth["Filter | Cutoff"] = 800


def test_pickled_synth_renders_the_same():
    synth = morvella.Synth(sample_rate=44100, block_size=128, seed=7)
    noisy_tempo_patch(synth)
    restored = pickle.loads(pickle.dumps(synth))
    assert (restored.sample_rate, restored.block_size, restored.seed) == (44100, 128, 7)
    assert np.array_equal(restored.render(notes=PHRASE, bpm=97), synth.render(notes=PHRASE, bpm=97))


def test_renders_start_afresh(tmp_path):
    """Notes, pedals, the wheel and controllers of one render never reach the next."""
    synth = morvella.Synth()
    synth.load_preset("Lead/Singing Glide Lead")
    fresh = synth.render(notes=[(72, 100, 0.0, 0.5)], seconds=1.0)
    hanging = write_midi(tmp_path / "hanging.mid", [
        (0.0, (0xE0, 0, 100)),          # wheel up
        (0.0, (0xB0, 64, 127)),         # sustain down
        (0.0, (0xB0, 1, 90)),           # mod wheel
        (0.1, (0x90, 40, 100)),         # no note-off
        (0.2, (0x90, 45, 100)),
        (0.3, (0x80, 45, 0))])
    synth.render(midi=hanging, tail=0.2)
    assert np.array_equal(synth.render(notes=[(72, 100, 0.0, 0.5)], seconds=1.0), fresh)


def test_synths_do_not_hear_each_other():
    first, second = morvella.Synth(seed=1), morvella.Synth(seed=2)
    for synth in (first, second):
        noisy_tempo_patch(synth)
    alone = first.render(notes=PHRASE, bpm=90)
    second["Filter | Cutoff"] = 3000
    other = second.render(notes=PHRASE, bpm=170)
    assert not np.array_equal(alone, other)
    assert np.array_equal(first.render(notes=PHRASE, bpm=90), alone)
    assert np.array_equal(second.render(notes=PHRASE, bpm=170), other)


def test_synths_rendering_at_once_in_two_threads():
    synths = [morvella.Synth(seed=s) for s in (3, 4)]
    settings = [(synths[0], 80.0), (synths[1], 160.0)]
    for synth, _ in settings:
        noisy_tempo_patch(synth)
    expected = [synth.render(notes=PHRASE, seconds=6.0, bpm=bpm) for synth, bpm in settings]
    assert not np.array_equal(expected[0], expected[1])

    for _ in range(3):
        results = [None, None]

        def play(k):
            synth, bpm = settings[k]
            results[k] = synth.render(notes=PHRASE, seconds=6.0, bpm=bpm)

        threads = [threading.Thread(target=play, args=(k,)) for k in (0, 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert np.array_equal(results[0], expected[0]) and np.array_equal(results[1], expected[1])


def test_the_gil_is_free_while_rendering():
    synth = morvella.Synth()
    synth.load_preset("Sync and FM/Phase Mod Growl")
    done = threading.Event()
    thread = threading.Thread(target=lambda: (synth.render(notes=[(45, 100, 0.0, 40.0)], seconds=40.0), done.set()))
    steps = 0
    thread.start()
    while not done.is_set():
        steps += 1
    thread.join()
    # Holding the GIL, the render would let this loop run only between the interpreter's switches.
    assert steps > 10000


@pytest.mark.parametrize("action, error, words", [
    (lambda s: s["Filter | Cutof"], KeyError, ["Filter | Cutoff"]),
    (lambda s: s.__setitem__("Filtr Cutoff", 1), KeyError, ["Filter | Cutoff"]),
    (lambda s: s["999"], KeyError, ["999"]),
    (lambda s: s.__setitem__("Filter | Cutoff", 5), ValueError, ["20", "20000"]),
    (lambda s: s.__setitem__("Output | Gain", 13), ValueError, ["-100", "12"]),
    (lambda s: s.__setitem__("Filter | Type", "LP 6dB"), ValueError, ["LP 24dB", "HP 12dB"]),
    (lambda s: s.__setitem__("Filter | Type", 4), ValueError, ["0", "3"]),
    (lambda s: s.__setitem__("Oscillator 1 | Octave", 0.5), ValueError, ["whole"]),
    (lambda s: s.__setitem__("Filter | Cutoff", float("nan")), ValueError, ["20"]),
    (lambda s: s.load_preset("Bass/No Such Bass"), KeyError, ["No Such Bass"]),
    (lambda s: setattr(s, "state", b"not a state"), ValueError, ["state"]),
    (lambda s: s.render(notes=[(128, 100, 0.0, 1.0)]), ValueError, ["0 to 127"]),
    (lambda s: s.render(notes=[(-1, 100, 0.0, 1.0)]), ValueError, ["0 to 127"]),
    (lambda s: s.render(notes=[(60, 0, 0.0, 1.0)]), ValueError, ["1 to 127"]),
    (lambda s: s.render(notes=[(60, 100, -0.5, 1.0)]), ValueError, ["start"]),
    (lambda s: s.render(notes=[(60, 100, 0.0, -1.0)]), ValueError, ["length"]),
    (lambda s: s.render(notes=[(60, 100, 0.0, 1.0)], seconds=-1), ValueError, ["seconds"]),
    (lambda s: s.render(notes=[(60, 100, 0.0, 1.0)], tail=-2), ValueError, ["tail"]),
    (lambda s: s.render(midi="/nonexistent.mid"), ValueError, ["/nonexistent.mid"]),
    (lambda s: s.render(), ValueError, ["notes or midi"]),
    (lambda s: morvella.Synth(sample_rate=100), ValueError, ["8000"]),
    (lambda s: morvella.Synth(block_size=0), ValueError, ["block_size"]),
])
def test_errors(action, error, words):
    synth = morvella.Synth()
    with pytest.raises(error) as caught:
        action(synth)
    message = str(caught.value)
    for word in words:
        assert word in message


@pytest.mark.parametrize("note_off, kwargs, words", [
    # A damaged file's note-off five hours on: refused under the default hour, naming the event.
    (5 * 3600.0, {}, ["hours.mid", "5:00:00 (18000 s)", "1:00:00 (3600 s)", "max_seconds="]),
    # The limit holds for the whole render, tail included (0.5 s + 2 s here).
    (0.5, {"max_seconds": 2.0}, ["0:00:00 (0.500 s)", "0:00:02 (2 s)", "max_seconds="]),
    (0.5, {"seconds": 10.0, "max_seconds": 5.0}, ["0:00:10 (10 s)"]),
    (0.5, {"max_seconds": 0.0}, ["max_seconds", "above 0"]),
    (0.5, {"max_seconds": float("nan")}, ["max_seconds", "above 0"]),
])
def test_a_midi_render_longer_than_the_limit_is_refused(tmp_path, note_off, kwargs, words):
    midi = write_midi(tmp_path / "hours.mid", [(0.0, (0x90, 69, 100)), (note_off, (0x80, 69, 0))])
    with pytest.raises(ValueError) as caught:
        morvella.Synth().render(midi=midi, **kwargs)
    for word in words:
        assert word in str(caught.value)


def test_a_midi_render_of_exactly_the_limit_plays(tmp_path):
    midi = write_midi(tmp_path / "note.mid", [(0.0, (0x90, 69, 100)), (0.5, (0x80, 69, 0))])
    audio = morvella.Synth().render(midi=midi, max_seconds=2.5)
    assert audio.shape == (2, 120000)
    assert np.abs(audio).max() > 0.01


def test_a_bad_state_changes_nothing():
    synth = morvella.Synth()
    synth.load_preset("Bass/Rubber Saw Bass")
    before = synth.state
    good = bytearray(before)
    truncated = bytes(good[: len(good) // 2])
    # A well-formed state missing a parameter is refused whole, as preset files are. (The
    # attribute names are the IDs, which XML parsers refuse, so the text is edited directly.)
    text = before[8:].rstrip(b"\0")
    body = re.sub(rb' 34="[^"]*"', b"", text) + b"\0"
    assert len(body) < len(text)
    incomplete = b"VC2!" + (len(body) - 1).to_bytes(4, "little") + body
    for bad in (truncated, incomplete, b""):
        with pytest.raises(ValueError):
            synth.state = bad
        assert synth.state == before


def _nested(levels, closed):
    text = "<morvellaParameters>" + "<a>" * levels + (("</a>" * levels + "</morvellaParameters>") if closed else "")
    return text.encode()


def _blob(text):
    return b"VC2!" + len(text).to_bytes(4, "little") + text + b"\0"


@pytest.mark.parametrize("text, reason", [
    (_nested(50_000, True), "nest more than 64 levels deep"),
    (_nested(1_000_000, True), "nest more than 64 levels deep"),
    (_nested(200_000, False), "nest more than 64 levels deep"),
    (b'<!DOCTYPE morvellaParameters [<!ENTITY v "100">]><morvellaParameters 34="&v;"/>', "entity"),
    (b'<morvellaParameters 34="100" junk="' + b"x" * 50_000_000 + b'"/>', "larger than 16 MiB"),
], ids=["50,000 levels", "1,000,000 levels", "200,000 unclosed tags", "entity expansion", "50 MB attribute"])
def test_hostile_xml_in_a_state_raises_and_changes_nothing(text, reason):
    synth = morvella.Synth()
    synth.load_preset("Bass/Rubber Saw Bass")
    before = synth.state
    with pytest.raises(ValueError) as caught:
        synth.state = _blob(text)
    assert reason in str(caught.value)
    assert synth.state == before


NINETEEN = "! 19 equal steps\n19 equal steps of the octave\n19\n" + "".join(
    f"{1200.0 * k / 19:.6f}\n" for k in range(1, 20))


def test_a_tuning_plays_as_the_renderer_plays_it_and_travels_in_the_state(render_tool, tmp_path):
    scale = tmp_path / "nineteen.scl"
    scale.write_text(NINETEEN)
    midi = write_midi(tmp_path / "phrase.mid", note_events(PHRASE))

    synth = morvella.Synth(seed=0)
    synth.load_preset("Lead/Square Chip Lead")
    standard = synth.render(midi=midi, tail=0.3)
    synth.set_tuning(scale)
    assert "19 equal steps" in synth.tuning
    tuned = synth.render(midi=midi, tail=0.3)
    assert not np.array_equal(tuned, standard)

    out = tmp_path / "tuned.wav"
    subprocess.run([render_tool, "--float", "--seed", "0", "--preset", "Lead/Square Chip Lead",
                    "--scl", str(scale), "--tail", "0.3", "-o", str(out), str(midi)],
                   check=True, capture_output=True)
    expected, _ = soundfile.read(out, dtype="float32", always_2d=True)
    assert np.array_equal(tuned, expected.T)

    # A pickled Synth takes its tuning along; standard tuning comes back as it was.
    assert np.array_equal(pickle.loads(pickle.dumps(synth)).render(midi=midi, tail=0.3), tuned)
    synth.set_tuning(None)
    assert np.array_equal(synth.render(midi=midi, tail=0.3), standard)


def test_a_bad_scale_names_its_line_and_keeps_the_tuning(tmp_path):
    good, bad = tmp_path / "good.scl", tmp_path / "bad.scl"
    good.write_text(NINETEEN)
    bad.write_text("! bad\nbroken\n2\n3/0\n2/1\n")
    synth = morvella.Synth()
    synth.set_tuning(good)
    before = synth.state
    with pytest.raises(ValueError, match=r"bad\.scl.*line 4.*3/0"):
        synth.set_tuning(bad)
    assert synth.state == before
    with pytest.raises(ValueError, match="needs a scale"):
        synth.set_tuning(mapping=good)


# MIDI learn: the map that the window's "Learn MIDI CC" makes, from Python.

def _centroid(samples, rate=48000):
    """Spectral centroid in Hz (Hann window)."""
    window = np.hanning(len(samples))
    magnitude = np.abs(np.fft.rfft(samples * window))
    frequencies = np.fft.rfftfreq(len(samples), 1.0 / rate)
    return float(np.sum(magnitude[1:] * frequencies[1:]) / np.sum(magnitude[1:]))


@pytest.mark.parametrize("name, value, expected", [
    ("Oscillator 4 | Power", 127, 1.0), ("Oscillator 4 | Power", 63, 0.0),           # a switch turns on from 64
    ("Filter | Type", 127, 3.0), ("Filter | Type", 64, 2.0),                           # a choice snaps to its nearest
    ("Oscillator 3 | Octave", 0, -2.0), ("Oscillator 3 | Octave", 96, 1.0),            # an integer likewise
    ("Filter | Drive", 127, 24.0), ("Filter | Drive", 32, 6.05),                       # a float: value / 127 of 0..24 dB
])
def test_a_learned_controller_moves_every_kind_of_parameter(tmp_path, name, value, expected):
    synth = morvella.Synth()
    synth.midi_map = {20: name}
    midi = write_midi(tmp_path / "cc.mid", [(0.0, (0xB0, 20, value))] + note_events([(57, 100, 0.0, 0.1)]))
    synth.render(midi=midi, tail=0.1)
    assert synth[name] == pytest.approx(expected, abs=0.006)


def test_the_cutoffs_controller_brightens_the_render_as_morvella_render_does(tmp_path, render_tool):
    events = [(0.0, (0xB0, 74, 0)), (1.0, (0xB0, 74, 127))] + note_events([(45, 100, 0.0, 2.0)])
    midi = write_midi(tmp_path / "sweep.mid", events)
    synth = morvella.Synth()
    synth["Filter | Keyfollow"] = False
    synth.midi_map = {74: "Filter | Cutoff"}
    audio = synth.render(midi=midi, tail=0.0)
    before, after = _centroid(audio[0, 12000:48000]), _centroid(audio[0, 60000:96000])
    assert after > 4 * before, (before, after)
    assert synth["Filter | Cutoff"] == pytest.approx(20000.0)

    out = tmp_path / "sweep.wav"
    subprocess.run([render_tool, str(midi), "--float", "--tail", "0", "--set", "Filter | Keyfollow=0",
                    "--midi-map", "74=Filter | Cutoff", "-o", str(out)], check=True, capture_output=True)
    rendered, _ = soundfile.read(str(out), dtype="float32", always_2d=True)
    np.testing.assert_array_equal(rendered.T, audio)


def test_a_refused_or_unknown_assignment_leaves_the_map_as_it_was():
    synth = morvella.Synth()
    synth.midi_map = {1: "Filter | Cutoff", 11: 44}
    before = synth.midi_map
    assert before == {1: "Filter | Cutoff", 11: "Output | Gain"}

    with pytest.raises(KeyError, match="Filter | Cutof"):
        synth.midi_map = {2: "Filter | Cutof"}
    for number, why in [(64, "sustain pedal"), (0, "bank select"), (32, "bank select"), (6, "data entry"),
                        (38, "data entry"), (99, "RPN"), (101, "RPN"), (120, "channel mode"), (127, "channel mode"),
                        (128, "controller numbers run")]:
        with pytest.raises(ValueError, match=why):
            synth.midi_map = {2: "Filter | Resonance", number: "Filter | Drive"}
        assert synth.midi_map == before
    with pytest.raises(ValueError, match="one controller"):
        synth.midi_map = {2: "Filter | Resonance", 3: "Filter | Resonance"}
    with pytest.raises(ValueError):
        synth.midi_map = {"2": "Filter | Resonance"}
    assert synth.midi_map == before

    synth.midi_map = {}
    assert synth.midi_map == {}


def test_the_map_survives_state_pickle_and_factory_presets():
    synth = morvella.Synth()
    synth.midi_map = {1: "Filter | Cutoff", 7: "Voicing | Legato"}
    copy = morvella.Synth()
    copy.state = synth.state
    assert copy.midi_map == synth.midi_map
    assert pickle.loads(pickle.dumps(synth)).midi_map == synth.midi_map

    synth.load_preset(morvella.presets()[0])   # a sound only: the map stays
    assert synth.midi_map == {1: "Filter | Cutoff", 7: "Voicing | Legato"}
