"""The built manual served on the loopback interface and a headless chromium driving it."""

import os
import re
import subprocess
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
BUILD_DIR = os.environ.get("MORVELLA_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "release"))
SITE_DIR = os.path.join(BUILD_DIR, "manual")
OUTPUT_DIR = os.path.join(os.environ.get("MORVELLA_TEST_OUTPUT_DIR", os.path.join(BUILD_DIR, "test-output")), "manual")


@pytest.fixture(scope="session")
def site():
    if not os.path.isfile(os.path.join(SITE_DIR, "index.html")):
        pytest.fail(f"no manual at {SITE_DIR}: scripts/manual builds it")
    return SITE_DIR


@pytest.fixture(scope="session")
def server(site):
    """http://127.0.0.1:PORT/ serving the manual; the port is the one the server reports."""
    process = subprocess.Popen(["/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                               cwd=site, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = process.stdout.readline()
        found = re.search(r"port (\d+)", line)
        if not found:
            pytest.fail(f"the HTTP server said: {line!r}")
        yield f"http://127.0.0.1:{found.group(1)}/"
    finally:
        process.terminate()
        process.wait(timeout=10)


@pytest.fixture(scope="session")
def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.TemporaryDirectory(prefix="morvella-manual-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required",
                 "--window-size=1280,900", f"--user-data-dir={profile.name}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(60)
    try:
        yield driver
    finally:
        driver.quit()
        profile.cleanup()
