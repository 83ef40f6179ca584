"""The web page (web/, built by scripts/web) in Debian's headless chromium: it loads cleanly, its
offline renders are morvella-render's samples, its keyboard plays the note it shows, presets
change under a held note without a broken sample, MIDI learn moves the control it learned, and
MPE bends a note by its own channel.

Environment: MORVELLA_WEB_PAGE (the built page's folder), MORVELLA_RENDER (morvella-render),
MORVELLA_PRESETS (the factory preset files)."""

import base64
import concurrent.futures
import glob
import html
import os
import re
import subprocess
import tempfile
import time

import numpy as np
import pytest
import soundfile
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import headless_browser as page  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
PAGE_DIR = os.environ.get("MORVELLA_WEB_PAGE", os.path.join(SOURCE_DIR, "build", "release", "manual", "play"))
RENDER = os.environ.get("MORVELLA_RENDER", os.path.join(SOURCE_DIR, "build", "release", "morvella-render"))
PRESETS_DIR = os.environ.get("MORVELLA_PRESETS", os.path.join(SOURCE_DIR, "presets"))
RATES = (48000, 44100)

# Where a platform's math function differs from glibc's in its last bit, the difference between
# the two renders stays this far below the render itself.
MAXIMUM_DIFFERENCE_DB = -120.0


def factory_presets():
    """Category/Name of every preset file, and whether it draws random numbers (noise on, or the
    LFO on with its random wave): those renders repeat only with a seed, on either side."""
    presets = {}
    for path in sorted(glob.glob(os.path.join(PRESETS_DIR, "*", "*.xml"))):
        # Attributes named by numbers are not XML names (the state format is JUCE's own), so
        # the file is read as text.
        with open(path, encoding="utf-8") as f:
            text = f.read()
        header = dict(re.findall(r'\b(name|category)="([^"]*)"', text.split("<morvellaParameters")[0]))
        values = {int(key): float(value) for key, value in re.findall(r'\b(\d+)="([^"]*)"', text)}
        random = values[30] >= 0.5 or (values[69] >= 0.5 and round(values[70]) == 5)
        presets[html.unescape(header["category"]) + "/" + html.unescape(header["name"])] = random
    return presets


def wait_until_ready(driver):
    result = driver.execute_async_script(
        "const done = arguments[0];"
        "window.morvellaPage.ready.then(() => done('ready'), (e) => done(String(e)));")
    assert result == "ready", result


# Asks for every render at once, as a script rendering many presets does: the page renders those
# of one rate together, one offline context after another.
ISSUE_RENDERS_SCRIPT = """
window.testRenders = arguments[0].map(([name, rate, options]) => morvellaRender(name, rate, options));
"""

# Returns one rendered left channel as base64 of its float32 bytes (a list of numbers through the
# driver takes longer than the render) and lets the page drop it.
FETCH_RENDER_SCRIPT = """
const [index, done] = arguments;
const render = window.testRenders[index];
window.testRenders[index] = null;
render.then((samples) => {
    const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    done(btoa(text));
}, (error) => done("error: " + error));
"""


def fetch_render(driver, index, label):
    result = driver.execute_async_script(FETCH_RENDER_SCRIPT, index)
    assert not result.startswith("error"), f"{label}: {result}"
    return np.frombuffer(base64.b64decode(result), dtype=np.float32)


def native_render(name, rate, seed, engine, folder):
    output = os.path.join(folder, f"{abs(hash((name, rate, engine)))}.wav")
    command = [RENDER, "--preset", name, "--float", "-r", str(rate), "-o", output]
    if seed is not None:
        command += ["--seed", str(seed)]
    if isinstance(engine, tuple):
        command += ["--set", f"{engine[0]}={engine[1]}"]
    elif engine is not None:
        command += ["--set", f"Voicing | Engine={engine}"]
    subprocess.run(command, check=True, capture_output=True, env={**os.environ, "XDG_DATA_HOME": folder})
    samples, file_rate = soundfile.read(output, dtype="float32", always_2d=True)
    assert file_rate == rate
    return samples[:, 0]


@pytest.fixture(scope="module")
def session():
    if not os.path.isfile(os.path.join(PAGE_DIR, "index.html")):
        pytest.fail(f"the web page is not built at {PAGE_DIR}: run scripts/web")
    with page.serve(PAGE_DIR) as url, page.browser() as driver:
        driver.get(url)
        wait_until_ready(driver)
        yield driver


def test_page_loads_without_console_errors(session):
    assert page.console_errors(session) == []
    listed = session.execute_script("return morvellaPage.presets()")
    assert sorted(listed) == sorted(factory_presets()), "the chooser lists other presets than presets/ holds"
    # Every category is a group of the chooser, with its presets under it.
    groups = session.find_elements(By.CSS_SELECTOR, "#preset optgroup")
    assert {g.get_attribute("label") for g in groups} == {name.split("/")[0] for name in listed}
    controls = {e.get_attribute("data-parameter") for e in session.find_elements(By.CSS_SELECTOR, "[data-parameter]")}
    for name in ("Oscillator 1 | Waveform", "Oscillator 1 | Level", "Filter | Cutoff", "Filter | Resonance",
                 "Filter | Type", "Envelope 1 | Attack", "Envelope 2 | Release", "Glide | Time", "Output | Gain",
                 "Voicing | MPE", "Voicing | MPE Bend Range"):
        assert name in controls


def test_offline_renders_equal_morvella_render(session):
    presets = factory_presets()
    parameters = {p["name"]: p for p in session.execute_script("return morvellaPage.parameters()")}
    # Both engines where the catalogue has the choice; otherwise the one engine there is.
    engines = parameters["Voicing | Engine"]["choices"] if "Voicing | Engine" in parameters else [None]

    cases = [(name, rate, engine) for rate in RATES for engine in engines for name in presets]
    # A parameter set after the preset by its choice's text, as the engine's choice is set above.
    set_case = ("Init/Init", 48000, ("Filter | Type", parameters["Filter | Type"]["choices"][2]))
    cases.append(set_case)
    failures, exact, worst = [], 0, -np.inf
    with tempfile.TemporaryDirectory() as folder, concurrent.futures.ThreadPoolExecutor(2) as pool:
        native = {case: pool.submit(native_render, case[0], case[1], 1 if presets[case[0]] else None, case[2], folder)
                  for case in cases}
        requests = []
        for name, rate, engine in cases:
            options = {"seed": 1} if presets[name] else {}
            if isinstance(engine, tuple):
                options["set"] = {engine[0]: engine[1]}
            elif engine is not None:
                options["set"] = {"Voicing | Engine": engine}
            requests.append([name, rate, options])
        session.execute_script(ISSUE_RENDERS_SCRIPT, requests)
        for index, (name, rate, engine) in enumerate(cases):
            label = f"{name} at {rate} Hz" + (f", with {engine}" if engine else "")
            web = fetch_render(session, index, label).astype(np.float64)
            reference = native[(name, rate, engine)].result().astype(np.float64)
            if web.shape != reference.shape:
                failures.append(f"{label}: {web.size} samples, morvella-render wrote {reference.size}")
                continue
            if np.array_equal(web, reference):
                exact += 1
                continue
            signal = np.sum(reference ** 2)
            difference = np.sum((web - reference) ** 2)
            ratio_db = 10 * np.log10(difference / signal) if signal > 0 else np.inf
            worst = max(worst, ratio_db)
            if not ratio_db < MAXIMUM_DIFFERENCE_DB:
                failures.append(f"{label}: difference {ratio_db:.1f} dB of the signal")
        # The setting changes the sound, so the page's match shows the page applied it.
        assert not np.array_equal(native[set_case].result(), native[("Init/Init", 48000, engines[0])].result())
    print(f"{exact} of {len(cases)} renders equal morvella-render bit for bit; the largest difference "
          f"of the others is {worst:.1f} dB of its signal (allowed: {MAXIMUM_DIFFERENCE_DB} dB)")
    assert page.console_errors(session) == []
    assert failures == []


def start_sound(driver):
    driver.find_element(By.ID, "start").click()
    deadline = time.time() + 20
    while driver.execute_script("return morvellaPage.sampleRate()") == 0:
        assert time.time() < deadline, "the page's audio did not start"
        time.sleep(0.1)


def recent_output(driver):
    return np.array(driver.execute_script("return morvellaPage.recentOutput()"), dtype=np.float64)


def power_at(samples, rate, frequency):
    window = np.hanning(samples.size)
    t = np.arange(samples.size) / rate
    return abs(np.sum(samples * window * np.exp(-2j * np.pi * frequency * t))) ** 2


def test_keyboard_plays_the_key_pressed(session):
    session.execute_script("morvellaPage.choosePreset('Init/Init')")
    start_sound(session)
    rate = session.execute_script("return morvellaPage.sampleRate()")
    time.sleep(0.8)
    silence = recent_output(session)
    assert np.max(np.abs(silence)) < 1e-6, "the page sounds before any key is played"

    note = 69   # A above middle C: 440 Hz in standard tuning
    key = session.find_element(By.CSS_SELECTOR, f'.key[data-note="{note}"]')
    ActionChains(session).click_and_hold(key).perform()
    time.sleep(1.0)
    held = recent_output(session)
    ActionChains(session).release().perform()

    frequency = 440.0
    assert np.sqrt(np.mean(held ** 2)) > 0.01, "the key played no sound"
    at_pitch = power_at(held, rate, frequency)
    quarter_tones = [power_at(held, rate, frequency * 2 ** (s / 24)) for s in (-1, 1)]
    assert at_pitch > 100 * max(quarter_tones), "the sound's energy is not at the key's pitch"
    # The strongest component near the pitch is the pitch itself, within a spectral bin.
    spectrum = np.abs(np.fft.rfft(held * np.hanning(held.size)))
    bins = np.fft.rfftfreq(held.size, 1 / rate)
    near = (bins > 400) & (bins < 480)
    assert abs(bins[near][np.argmax(spectrum[near])] - frequency) < 2 * rate / held.size


def test_switching_presets_under_a_held_note(session):
    start_sound(session)
    body = session.find_element(By.TAG_NAME, "body")
    ActionChains(session).move_to_element(body).key_down("a").perform()   # the keyboard's lowest C
    chooser = Select(session.find_element(By.ID, "preset"))
    try:
        for option in list(chooser.options):
            chooser.select_by_value(option.get_attribute("value"))
            time.sleep(0.05)
            assert np.all(np.isfinite(recent_output(session)))
        time.sleep(0.3)
        assert np.all(np.isfinite(recent_output(session)))
    finally:
        ActionChains(session).key_up("a").perform()
    non_finite = session.execute_async_script(
        "const done = arguments[0]; morvellaPage.nonFiniteSamples().then(done);")
    assert non_finite == 0, f"the engine made {non_finite} non-finite samples"
    assert page.console_errors(session) == []


def midi_in(driver, *messages):
    for message in messages:
        driver.execute_script("morvellaPage.midiIn(arguments[0])", list(message))


def engine_value(driver, name):
    return driver.execute_async_script(
        "const [name, done] = arguments; morvellaPage.engineValue(name).then(done, (e) => done(String(e)));", name)


def test_midi_learn_through_the_page(session):
    session.execute_script("morvellaPage.choosePreset('Init/Init')")
    start_sound(session)
    learn = session.find_element(By.CSS_SELECTOR, '[data-learn="Filter | Cutoff"]')
    row = learn.find_element(By.XPATH, "..")
    learn.click()
    assert "waiting" in row.get_attribute("class")

    # The sustain pedal is refused with the engine's reason, and the control goes on waiting.
    midi_in(session, (0xB0, 64, 127), (0xB0, 64, 0))
    assert "CC 64 is the sustain pedal" in session.execute_script("return morvellaPage.learnStatus()")
    assert session.execute_script("return morvellaPage.midiMap()") == {}
    assert "waiting" in row.get_attribute("class")

    midi_in(session, (0xB0, 74, 64))
    assert session.execute_script("return morvellaPage.midiMap()") == {"74": "Filter | Cutoff"}
    assert "waiting" not in row.get_attribute("class")
    assert learn.text == "CC 74"

    # The catalogue's range of "Filter | Cutoff": 20 Hz to 20 kHz, the whole of it under the
    # controller, on any channel.
    for status, value, expected in ((0xB0, 0, 20.0), (0xB0, 127, 20000.0), (0xB4, 0, 20.0)):
        midi_in(session, (status, 74, value))
        assert engine_value(session, "Filter | Cutoff") == pytest.approx(expected, rel=1e-4), (status, value)
    time.sleep(0.1)
    slider = session.find_element(By.CSS_SELECTOR, '[data-parameter="Filter | Cutoff"]')
    assert slider.get_attribute("value") == "0", "the page's control does not show what the controller set"

    # A refused number while another control waits leaves the map as it was; Escape stops waiting.
    resonance = session.find_element(By.CSS_SELECTOR, '[data-learn="Filter | Resonance"]')
    resonance.click()
    midi_in(session, (0xB0, 64, 127), (0xB0, 64, 0))
    assert "CC 64 is the sustain pedal" in session.execute_script("return morvellaPage.learnStatus()")
    assert session.execute_script("return morvellaPage.midiMap()") == {"74": "Filter | Cutoff"}
    ActionChains(session).send_keys(Keys.ESCAPE).perform()
    assert "waiting" not in resonance.find_element(By.XPATH, "..").get_attribute("class")
    assert resonance.text == "learn"

    # Forgotten through the control's menu: the controller no longer moves it.
    ActionChains(session).context_click(row).perform()
    items = {e.text: e for e in session.find_elements(By.CSS_SELECTOR, "#midi-menu button")}
    assert set(items) == {"Learn another MIDI CC", "Forget CC 74", "Clear MIDI Map"}
    items["Forget CC 74"].click()
    assert session.execute_script("return morvellaPage.midiMap()") == {}
    midi_in(session, (0xB0, 74, 127))
    assert engine_value(session, "Filter | Cutoff") == pytest.approx(20.0, rel=1e-4)
    assert page.console_errors(session) == []


def test_mpe_bends_the_note_of_its_own_channel(session):
    session.execute_script("morvellaPage.choosePreset('Init/Init')")
    start_sound(session)
    rate = session.execute_script("return morvellaPage.sampleRate()")
    session.execute_script("morvellaPage.setParameter('Voicing | MPE', 1)")
    assert engine_value(session, "Voicing | MPE") == 1
    assert engine_value(session, "Voicing | MPE Bend Range") == 48   # the catalogue's default
    # A3 (220 Hz) on channel 2, bent up 3 semitones by channel 2 (8192 + 8192 * 3 / 48 = 8704);
    # channel 3's bend down, sent last, belongs to no sounding note.
    midi_in(session, (0x91, 57, 100), (0xE1, 8704 & 0x7F, 8704 >> 7), (0xE2, 0, 0x20))
    try:
        time.sleep(1.0)
        held = recent_output(session)
    finally:
        midi_in(session, (0x81, 57, 0), (0xE1, 0, 0x40), (0xE2, 0, 0x40))
        session.execute_script("morvellaPage.setParameter('Voicing | MPE', 0)")
    bent = 220.0 * 2 ** (3 / 12)
    assert np.sqrt(np.mean(held ** 2)) > 0.01, "the note played no sound"
    at_pitch = power_at(held, rate, bent)
    for other in (220.0, bent * 2 ** (-1 / 24), bent * 2 ** (1 / 24)):
        assert at_pitch > 100 * power_at(held, rate, other), f"more energy at {other:.1f} Hz than at the bent pitch"
    assert page.console_errors(session) == []


def test_render_the_browser_cannot_make_an_engine_for_says_why():
    # A browser keeps each offline context's WebAssembly memory until the page closes and refuses
    # more past its limit (about a hundred in chromium): renders asked for one at a time reach it.
    # The render then fails with the browser's reason instead of answering silence.
    with page.serve(PAGE_DIR) as url, page.browser() as driver:
        driver.get(url)
        wait_until_ready(driver)
        for attempt in range(400):
            result = driver.execute_async_script(
                "const done = arguments[0];"
                "morvellaRender('Init/Init', 48000).then((s) => done(s.reduce((sum, x) => sum + x * x, 0)),"
                "                                        (e) => done(String(e)));")
            if isinstance(result, str):
                break
            assert result > 0, f"render {attempt + 1} answered silence"
        else:
            pytest.skip("this browser made an engine for 400 offline contexts in one page")
        assert "memory" in result.lower(), result
        assert attempt > 0
        assert page.console_errors(driver) == []
