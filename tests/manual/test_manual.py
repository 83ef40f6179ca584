"""The built manual as a reader's browser meets it: every page loads without a console error, every
link inside the manual and its anchor resolve, every picture and sound has loaded, and no page
scrolls sideways on a phone."""

import os
import re
import time
from html.parser import HTMLParser
from urllib.parse import urldefrag, urlparse, unquote

import pytest

from conftest import OUTPUT_DIR, SITE_DIR

PHONE_WIDTH = 390


def manual_pages():
    """Every page of the manual, as paths under the site; the playable page has checks of its own."""
    pages = []
    for folder, subfolders, files in os.walk(SITE_DIR):
        subfolders[:] = [d for d in subfolders if d not in ("assets", "search", "play")]
        pages += [os.path.relpath(os.path.join(folder, f), SITE_DIR) for f in files if f.endswith(".html")]
    return sorted(pages)


class _Ids(HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids = set()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("id", "name") and value:
                self.ids.add(value)


_ID_CACHE = {}


def ids_of(path):
    if path not in _ID_CACHE:
        parser = _Ids()
        with open(path, encoding="utf-8") as f:
            parser.feed(f.read())
        _ID_CACHE[path] = parser.ids
    return _ID_CACHE[path]


def wait_for(driver, script, seconds=20.0):
    """Polls a script until it returns a true value; returns the last value."""
    end = time.monotonic() + seconds
    value = driver.execute_script(script)
    while not value and time.monotonic() < end:
        time.sleep(0.1)
        value = driver.execute_script(script)
    return value


def set_width(driver, width, height=900):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})


def open_page(driver, url):
    driver.get_log("browser")           # what earlier pages left
    driver.get(url)
    wait_for(driver, "return document.readyState === 'complete'")


def console_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def test_the_manual_has_its_pages():
    pages = manual_pages()
    for page in ("index.html", "getting-started.html", "window.html", "presets.html", "parameters.html",
                 "python.html", "render.html", "modules/oscillators.html", "modules/modulation.html"):
        assert page in pages


@pytest.mark.parametrize("page", manual_pages())
def test_page_at_desktop_width(browser, server, page):
    set_width(browser, 1280)
    open_page(browser, server + page)

    errors = console_errors(browser)
    assert not errors, f"{page}: console errors: {errors}"

    # Pictures: every one decoded with a size (an SVG plot too).
    broken = wait_for(browser, """
        const images = [...document.images];
        if (images.some(i => !i.complete)) return null;
        return {broken: images.filter(i => i.naturalWidth === 0 || i.naturalHeight === 0).map(i => i.currentSrc || i.src)};
    """)
    assert broken is not None, f"{page}: pictures still loading"
    assert broken["broken"] == [], f"{page}: pictures that did not load: {broken['broken']}"

    # Sounds: each one has been read far enough to know its length.
    audio = browser.execute_script("return document.querySelectorAll('audio').length")
    if audio:
        durations = wait_for(browser, """
            const all = [...document.querySelectorAll('audio')];
            all.forEach(a => { if (a.readyState === 0 && a.networkState !== 2) a.load(); });
            if (all.some(a => a.error)) return all.filter(a => a.error).map(a => 'error ' + a.currentSrc);
            if (all.some(a => !(a.duration > 0 && isFinite(a.duration)))) return null;
            return all.map(a => a.duration);
        """, seconds=60)
        assert durations, f"{page}: not every audio element has a duration"
        assert all(isinstance(d, (int, float)) and d > 0 for d in durations), f"{page}: {durations}"

    # Links inside the manual: the file exists and so does the anchor.
    links = browser.execute_script("return [...document.querySelectorAll('a[href]')].map(a => a.href)")
    origin = urlparse(server)
    for link in links:
        parsed = urlparse(link)
        if (parsed.scheme, parsed.netloc) != (origin.scheme, origin.netloc):
            continue
        address, anchor = urldefrag(link)
        path = unquote(urlparse(address).path).lstrip("/")
        target = os.path.join(SITE_DIR, path)
        if path == "" or path.endswith("/"):
            target = os.path.join(target, "index.html")
        assert os.path.isfile(target), f"{page}: link to a missing page {link}"
        if anchor and target.endswith(".html"):
            assert anchor in ids_of(target), f"{page}: link to a missing anchor {link}"


@pytest.mark.parametrize("page", manual_pages())
def test_page_at_phone_width(browser, server, page):
    set_width(browser, PHONE_WIDTH, 844)
    open_page(browser, server + page)
    wait_for(browser, "return [...document.images].every(i => i.complete)")
    widths = browser.execute_script(
        "return [document.documentElement.scrollWidth, document.documentElement.clientWidth, window.innerWidth]")
    assert widths[0] <= widths[1], f"{page}: scrolls sideways at {PHONE_WIDTH} px: content {widths[0]} px wide"
    assert not console_errors(browser)


@pytest.mark.parametrize("page", ["index.html", "modules/oscillators.html", "presets.html", "parameters.html"])
def test_screenshots(browser, server, page):
    """Pictures of a few pages at both widths, for a person to look at (test-output/manual/)."""
    os.makedirs(OUTPUT_DIR, exist_ok=True)
    name = page.replace("/", "-").replace(".html", "")
    for width, height in ((1280, 900), (PHONE_WIDTH, 844)):
        set_width(browser, width, height)
        open_page(browser, server + page)
        wait_for(browser, "return [...document.images].every(i => i.complete)")
        assert browser.save_screenshot(os.path.join(OUTPUT_DIR, f"{name}-{width}.png"))


# ---------------------------------------------------------------- what the generated pages say

def run_tool(*args):
    import subprocess
    from conftest import BUILD_DIR
    return subprocess.run([os.path.join(BUILD_DIR, "morvella-render"), *args], capture_output=True, text=True,
                          check=True).stdout


def test_the_parameter_table_is_the_catalogue(browser, server):
    """Every row against `morvella-render --list`, the C++ side's own listing."""
    listed = {}
    for line in run_tool("--list").splitlines():
        ident, name, span, default = line.split("\t")
        low, high = (float(v) for v in span.split(" .. "))
        listed[int(ident)] = (name, low, high, float(default.split()[1]))

    set_width(browser, 1280)
    open_page(browser, server + "parameters.html")
    rows = browser.execute_script(
        "return [...document.querySelectorAll('table tbody tr')].map(r => [...r.cells].map(c => c.textContent.trim()))")
    assert [int(r[0]) for r in rows] == sorted(listed)

    for ident, name, span, default, _unit in rows:
        want_name, low, high, want_default = listed[int(ident)]
        assert name == want_name, ident
        if span == "off / on":
            choices, got = None, (0.0, 1.0)
            value = {"off": 0.0, "on": 1.0}[default]
        elif re.fullmatch(r"-?[\d.]+ to -?[\d.]+", span):
            choices, got = None, tuple(float(v) for v in span.split(" to "))
            value = float(default)
        else:
            choices = [c.split(" ", 1) for c in span.split(", ")]
            got = (float(choices[0][0]), float(choices[-1][0]))
            value = float(next(i for i, text in choices if text == default))
        assert got == (low, high), f"{ident} {name}: {span}"
        assert value == pytest.approx(want_default, rel=1e-3, abs=1e-3), f"{ident} {name}: {default}"


def test_every_factory_preset_has_its_sound_and_picture(browser, server):
    keys = [line.strip().split("\t")[0] for line in run_tool("--list-presets").splitlines()
            if line.startswith("  ") and "/" in line]
    set_width(browser, 1280)
    open_page(browser, server + "presets.html")
    shown = browser.execute_script("""
        return [...document.querySelectorAll('.preset')].map(p => ({
            name: p.querySelector('h3').firstChild.textContent.trim(),
            audio: p.querySelector('audio') !== null,
            picture: p.querySelector('img') !== null }))""")
    assert [s["name"] for s in shown] == [k.split("/", 1)[1] for k in keys]
    assert all(s["audio"] and s["picture"] for s in shown)


def _png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def test_the_editor_pictures_come_at_100_and_200_percent():
    """The window, its sixteen module panels and six destination pages, each at twice the size for
    high-density screens."""
    folder = os.path.join(SITE_DIR, "generated", "pictures")
    singles = sorted(f for f in os.listdir(folder) if f.endswith(".png") and "@2x" not in f)
    assert len([f for f in singles if f.startswith("panel-")]) == 16
    assert len([f for f in singles if f.startswith("page-")]) == 6
    assert _png_size(os.path.join(folder, "window.png")) == (1328, 536)
    for name in singles:
        width, height = _png_size(os.path.join(folder, name))
        assert width > 0 and height > 0, name
        double = _png_size(os.path.join(folder, name.replace(".png", "@2x.png")))
        assert abs(double[0] - 2 * width) <= 1 and abs(double[1] - 2 * height) <= 1, (name, (width, height), double)
