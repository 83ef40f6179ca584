"""The built manual served on the loopback interface and a headless chromium driving it."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import headless_browser  # noqa: E402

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
    """http://127.0.0.1:PORT/ serving the manual."""
    with headless_browser.serve(site) as url:
        yield url


@pytest.fixture(scope="session")
def browser():
    with headless_browser.browser(1280, 900) as driver:
        yield driver
