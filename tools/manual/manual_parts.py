"""Writes the generated parts of the manual into a copy of its sources.

    PYTHONPATH=build/release/python /usr/bin/python3 tools/manual/manual_parts.py BUILD_DIR SOURCES_DIR

BUILD_DIR holds morvella-render and the Python module; SOURCES_DIR is the copy of docs/ that
MkDocs builds. Everything written here comes from the code: the parameter table from the
catalogue, the plots from renders of the engine, the sounds of the factory presets from
morvella-render.
"""

import concurrent.futures
import html
import math
import os
import subprocess
import sys
from pathlib import Path

import numpy as np

import morvella

RATE = 48000


# ---------------------------------------------------------------- plots as SVG

COLOURS = ["#e0443a", "#f0a020", "#28b4d8", "#7a5cc8", "#3a9a50", "#555555"]


def _ticks(low, high, count=5):
    span = high - low
    if span <= 0:
        return [low]
    step = 10 ** math.floor(math.log10(span / count))
    for factor in (1, 2, 2.5, 5, 10):
        if span / (step * factor) <= count:
            step *= factor
            break
    first = math.ceil(low / step) * step
    return [first + i * step for i in range(int((high - first) / step + 1e-9) + 1)]


def svg_plot(series, title, xlabel, ylabel, xlog=False, xrange=None, yrange=None, width=640, height=300):
    """A line plot: series is a list of (x values, y values, label)."""
    labelled = any(s[2] for s in series)
    left, right, top, bottom = 56, (170 if labelled else 12), 28, 44
    xs_all = np.concatenate([np.asarray(s[0], float) for s in series])
    ys_all = np.concatenate([np.asarray(s[1], float) for s in series])
    x0, x1 = xrange or (float(xs_all.min()), float(xs_all.max()))
    y0, y1 = yrange or (float(ys_all.min()), float(ys_all.max()))
    if y1 - y0 < 1e-9:
        y0, y1 = y0 - 1, y1 + 1
    pad = (y1 - y0) * 0.05 if not yrange else 0
    y0, y1 = y0 - pad, y1 + pad
    fx = (lambda v: math.log10(v)) if xlog else (lambda v: v)
    px = lambda v: left + (fx(v) - fx(x0)) / (fx(x1) - fx(x0)) * (width - left - right)
    py = lambda v: top + (y1 - v) / (y1 - y0) * (height - top - bottom)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {width} {height}" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="#ffffff"/>',
           f'<text x="{width / 2}" y="17" text-anchor="middle" font-size="14" fill="#222">{html.escape(title)}</text>']
    xticks = [10 ** e * m for e in range(0, 6) for m in (1, 2, 5) if x0 <= 10 ** e * m <= x1] if xlog else _ticks(x0, x1)
    for t in xticks:
        X = px(t)
        out.append(f'<line x1="{X:.1f}" y1="{top}" x2="{X:.1f}" y2="{height - bottom}" stroke="#e4e4e4"/>')
        label = f"{t / 1000:g}k" if xlog and t >= 1000 else f"{t:g}"
        out.append(f'<text x="{X:.1f}" y="{height - bottom + 15}" text-anchor="middle" fill="#444">{label}</text>')
    for t in _ticks(y0, y1):
        Y = py(t)
        out.append(f'<line x1="{left}" y1="{Y:.1f}" x2="{width - right}" y2="{Y:.1f}" stroke="#e4e4e4"/>')
        out.append(f'<text x="{left - 6}" y="{Y + 4:.1f}" text-anchor="end" fill="#444">{t:g}</text>')
    out.append(f'<rect x="{left}" y="{top}" width="{width - left - right}" height="{height - top - bottom}" fill="none" stroke="#888"/>')
    out.append(f'<text x="{(left + width - right) / 2}" y="{height - 8}" text-anchor="middle" fill="#222">{html.escape(xlabel)}</text>')
    out.append(f'<text transform="translate(14 {(top + height - bottom) / 2}) rotate(-90)" text-anchor="middle" fill="#222">{html.escape(ylabel)}</text>')
    for i, (xs, ys, label) in enumerate(series):
        colour = COLOURS[i % len(COLOURS)]
        points = " ".join(f"{px(x):.1f},{py(min(max(y, y0), y1)):.1f}" for x, y in zip(xs, ys) if x0 <= x <= x1)
        out.append(f'<polyline points="{points}" fill="none" stroke="{colour}" stroke-width="1.8"/>')
        if label:
            ly = top + 14 + 16 * i
            out.append(f'<line x1="{width - right + 8}" y1="{ly - 4}" x2="{width - right + 28}" y2="{ly - 4}" stroke="{colour}" stroke-width="2.5"/>')
            out.append(f'<text x="{width - right + 34}" y="{ly}" fill="#222">{html.escape(label)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- engine renders

def plain_synth(**settings):
    """Init with only the given settings changed, the filter out of the way unless asked for."""
    synth = morvella.Synth(sample_rate=RATE, block_size=512, seed=0)
    synth["Filter | Power"] = 0
    synth["Envelope 1 | Sensitivity"] = 0
    for name, value in settings.items():
        synth[name] = value
    return synth


def one_period(synth, note=45, skip=0.1):
    """One cycle of the held note's output, from a rising zero of the oscillator's phase."""
    audio = synth.render(notes=[(note, 100, 0.0, 0.4)], seconds=0.3)[0]
    period = RATE / (440.0 * 2 ** ((note - 69) / 12))
    # The phases start at 0 with the note: whole periods after the start, the cycle starts again
    # (the oversampler's delay is measured from a sine's rising zero crossing).
    start = int(round(skip * RATE / period)) * period
    return audio, start, period


def oversampler_delay():
    synth = plain_synth(**{"Oscillator 1 | Waveform": "Sine", "Oscillator 1 | Level": 1.0})
    audio, start, period = one_period(synth)
    begin = int(start)
    segment = audio[begin:begin + int(period)]
    crossings = np.where((segment[:-1] < 0) & (segment[1:] >= 0))[0]
    if len(crossings) == 0:
        return 0.0
    i = crossings[0]
    frac = -segment[i] / (segment[i + 1] - segment[i])
    return float(i + frac)


def cycle(settings, delay, note=45):
    synth = plain_synth(**{"Oscillator 1 | Level": 1.0, **settings})
    audio, start, period = one_period(synth, note)
    t = np.arange(0, period, 0.5)
    values = np.interp(start + delay + t, np.arange(len(audio)), audio)
    return t / period, values


def write_waveform_plots(folder):
    delay = oversampler_delay()
    series = [(*cycle({"Oscillator 1 | Waveform": w}, delay), w) for w in ("Sine", "Triangle", "Sawtooth", "Square")]
    # Each on its own row would be easier to read on a phone: four small plots.
    for x, y, name in series:
        (folder / f"waveform-{name.lower()}.svg").write_text(
            svg_plot([(x, y, "")], f"{name}", "one cycle", "output", yrange=(-1.3, 1.3), width=320, height=200))

    shapers = {
        "basic": ("Basic", "Sine", (0.2, 0.5, 0.8)),
        "synchronize": ("Synchronize", "Sawtooth", (0.0, 0.4, 0.7)),
        "pulsewidth": ("Pulsewidth", "Sine", (0.5, 0.25, 0.1)),
    }
    for key, (shaper, wave, shapes) in shapers.items():
        series = [(*cycle({"Oscillator 1 | Waveform": wave, "Oscillator 1 | Waveshaper": shaper,
                           "Oscillator 1 | Shape": h}, delay), f"Shape {h:g}") for h in shapes]
        (folder / f"shaper-{key}.svg").write_text(
            svg_plot(series, f"{shaper} on a {wave.lower()}", "one cycle of Oscillator 1", "output", yrange=(-1.3, 1.3)))

    # Phase and ring modulation by Oscillator 2 one octave up, at a few amounts.
    for key, shaper, wave in (("pm", "2 : PM", "Sine"), ("rm", "2 : RM", "Sine")):
        series = [(*cycle({"Oscillator 1 | Waveform": wave, "Oscillator 1 | Waveshaper": shaper, "Oscillator 1 | Shape": h,
                           "Oscillator 2 | Power": 1, "Oscillator 2 | Octave": 1, "Oscillator 2 | Level": 0.0,
                           "Oscillator 2 | Waveform": "Sine"}, delay), f"Shape {h:g}") for h in (0.0, 0.3, 0.6)]
        title = "Phase modulation" if key == "pm" else "Ring modulation"
        (folder / f"shaper-{key}.svg").write_text(
            svg_plot(series, f"{title} by Oscillator 2, an octave up", "one cycle of Oscillator 1", "output", yrange=(-1.3, 1.3)))


def write_filter_plot(folder):
    """Each type's response, measured: noise through the filter over noise around it."""
    def spectrum(**settings):
        synth = plain_synth(**{"Oscillator 1 | Power": 0, "Oscillator 4 | Power": 1, "Oscillator 4 | Level": 0.5, **settings})
        audio = synth.render(notes=[(60, 100, 0.0, 4.0)], seconds=4.0)[0][RATE // 4:]
        size = 4096
        window = np.hanning(size)
        frames = [audio[i:i + size] * window for i in range(0, len(audio) - size, size // 2)]
        power = np.mean([np.abs(np.fft.rfft(f)) ** 2 for f in frames], axis=0)
        return np.fft.rfftfreq(size, 1 / RATE), power

    freqs, dry = spectrum()
    series = []
    for kind in ("LP 24dB", "LP 12dB", "BP 12dB", "HP 12dB"):
        _, wet = spectrum(**{"Filter | Power": 1, "Filter | Type": kind, "Filter | Cutoff": 1000,
                             "Filter | Resonance": 0.5, "Filter | Keyfollow": 0})
        gain = 10 * np.log10(np.maximum(wet, 1e-20) / np.maximum(dry, 1e-20))
        # A third-octave smoothing keeps the noise's own ripple out of the picture.
        smooth = np.array([gain[(freqs >= f / 1.12) & (freqs <= f * 1.12)].mean() for f in freqs[1:]])
        series.append((freqs[1:], smooth, kind))
    (folder / "filter-types.svg").write_text(
        svg_plot(series, "The four types at 1 kHz, resonance 0.5", "frequency (Hz)", "gain (dB)",
                 xlog=True, xrange=(30, 20000), yrange=(-60, 15)))

    series = []
    for resonance in (0.0, 0.5, 0.8):
        _, wet = spectrum(**{"Filter | Power": 1, "Filter | Type": "LP 12dB", "Filter | Cutoff": 1000,
                             "Filter | Resonance": resonance, "Filter | Keyfollow": 0})
        gain = 10 * np.log10(np.maximum(wet, 1e-20) / np.maximum(dry, 1e-20))
        smooth = np.array([gain[(freqs >= f / 1.06) & (freqs <= f * 1.06)].mean() for f in freqs[1:]])
        series.append((freqs[1:], smooth, f"Resonance {resonance:g}"))
    (folder / "filter-resonance.svg").write_text(
        svg_plot(series, "LP 12dB at 1 kHz, three resonances", "frequency (Hz)", "gain (dB)",
                 xlog=True, xrange=(30, 20000), yrange=(-60, 30)))


def amplitude(audio, window=96):
    """The peak of each window of a sine's output: the level it is multiplied by."""
    frames = len(audio) // window
    return np.abs(audio[:frames * window]).reshape(frames, window).max(axis=1), window


def write_envelope_plot(folder):
    settings = {"Oscillator 1 | Waveform": "Sine", "Oscillator 1 | Level": 1.0, "Envelope 1 | Attack": 300,
                "Envelope 1 | Decay": 400, "Envelope 1 | Sustain": 0.5, "Envelope 1 | Release": 600}
    series = []
    for label, extra in (("Sustain 0.5, decay 400", {}), ("Sustain 0.2, decay 150", {"Envelope 1 | Sustain": 0.2, "Envelope 1 | Decay": 150})):
        synth = plain_synth(**{**settings, **extra})
        audio = synth.render(notes=[(81, 100, 0.0, 1.2)], seconds=2.2)[0]
        level, window = amplitude(audio)
        series.append((np.arange(len(level)) * window / RATE * 1000, level, label))
    (folder / "envelope.svg").write_text(
        svg_plot(series, "Envelope 1: attack 300 ms, release 600 ms, key held 1.2 s", "time (ms)", "level",
                 yrange=(0, 1.05)))


def write_lfo_plot(folder):
    series = []
    for wave in ("Sine", "Triangle", "Ramp Up", "Ramp Down", "Square", "Random"):
        synth = plain_synth(**{"Oscillator 1 | Waveform": "Sine", "Oscillator 1 | Level": 1.0,
                               "LFO | Power": 1, "LFO | Waveform": wave, "LFO | Synchronize": 0, "LFO | Frequency": 2.0,
                               "LFO | Level": 0.5, "Envelope 1 | Level": 0.5,
                               "LFO > Envelopes Level": 100, "LFO > Envelope 2 Level": 0})
        audio = synth.render(notes=[(81, 100, 0.0, 1.05)], seconds=1.0)[0]
        level, window = amplitude(audio, 240)
        level = level / max(level.max(), 1e-9)
        series.append(((np.arange(len(level)) * window / RATE), level, wave))
    for x, y, name in series:
        (folder / f"lfo-{name.lower().replace(' ', '-')}.svg").write_text(
            svg_plot([(x, y, "")], f"{name} at 2 Hz on the level", "time (s)", "level (share of its peak)",
                     yrange=(0, 1.05), width=320, height=200))


# ---------------------------------------------------------------- parameter table

def write_parameter_page(sources):
    rows = ["| ID | Name | Range | Default | Unit |", "|---:|---|---|---|---|"]
    for p in morvella.parameters():
        if p.choices:
            span = ", ".join(f"{i} {c}" for i, c in enumerate(p.choices))
            default = p.choices[int(round(p.default))]
        elif p.kind == "boolean":
            span, default = "off / on", "on" if p.default >= 0.5 else "off"
        else:
            span, default = f"{p.minimum:g} to {p.maximum:g}", f"{p.default:g}"
        name = p.name.replace("|", "&#124;")
        rows.append(f"| {p.id} | {name} | {span} | {default} | {p.unit} |")
    page = sources / "pages" / "parameters.md"
    page.write_text(page.read_text().replace("{{ parameter_table }}", "\n".join(rows)))


# ---------------------------------------------------------------- factory presets

def slug(text):
    return "".join(c.lower() if c.isalnum() else "-" for c in text).strip("-")


def render_preset(render, key, folder, work):
    name = slug(key)
    wav = work / f"{name}.wav"
    subprocess.run([render, "--preset", key, "--seed", "0", "--tail", "1", "--max-seconds", "20", "-o", str(wav)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Short clips, mono (both outputs carry the one voice), with a fade at the end of a long phrase.
    ogg = folder / f"{name}.ogg"
    subprocess.run(["sox", "-V1", str(wav), "-C", "2", str(ogg), "remix", "1", "trim", "0", "8", "fade", "0", "-0", "0.3"], check=True)
    subprocess.run(["sox", "-V1", str(wav), "-n", "remix", "1", "trim", "0", "8", "rate", "24k", "spectrogram",
                    "-x", "360", "-y", "97", "-r", "-o", str(folder / f"{name}.png")], check=True)
    wav.unlink()
    return key, name


def write_preset_page(render, sources, work):
    folder = sources / "pages" / "generated" / "presets"
    folder.mkdir(parents=True, exist_ok=True)
    keys = [k for k in morvella.presets() if not k.startswith("User/")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        done = list(pool.map(lambda k: render_preset(render, k, folder, work), keys))
    lines = []
    category = None
    for key, name in done:
        cat, preset = key.split("/", 1)
        if cat != category:
            lines += ["", f"## {cat}", ""]
            category = cat
        lines += [f'<div class="preset" markdown>',
                  f"<h3 id=\"{name}\">{html.escape(preset)}</h3>",
                  f'<audio controls preload="metadata" src="generated/presets/{name}.ogg"></audio>',
                  f'<img class="spectrogram" src="generated/presets/{name}.png" width="360" height="97" '
                  f'alt="Spectrogram of {html.escape(preset)}">',
                  "</div>", ""]
    page = sources / "pages" / "presets.md"
    page.write_text(page.read_text().replace("{{ preset_list }}", "\n".join(lines)))
    return len(done)


def main():
    build, sources = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    plots = sources / "pages" / "generated" / "plots"
    plots.mkdir(parents=True, exist_ok=True)
    work = sources / "work"
    work.mkdir(exist_ok=True)

    write_parameter_page(sources)
    write_waveform_plots(plots)
    write_filter_plot(plots)
    write_envelope_plot(plots)
    write_lfo_plot(plots)
    count = write_preset_page(str(build / "morvella-render"), sources, work)
    work.rmdir()
    print(f"parameters: {len(morvella.parameters())}, presets: {count}, plots: {len(list(plots.glob('*.svg')))}")


if __name__ == "__main__":
    main()
