"""The built manual as a reader's browser meets it: every page loads without a console error, every
link inside the manual and its anchor resolve, every picture and sound has loaded, and no page
scrolls sideways on a phone."""

import os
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
