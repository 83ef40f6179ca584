"""The examples of the manual's scripting pages run as written: each page's Python and shell blocks,
in order, in a fresh folder, with the build's tools and module."""

import os
import re
import subprocess

import pytest

from conftest import BUILD_DIR, SOURCE_DIR

PAGES = ("python.md", "render.md")
BLOCK = re.compile(r"^```(python|bash)\n(.*?)^```", re.M | re.S)


def blocks(page):
    with open(os.path.join(SOURCE_DIR, "docs", "pages", page), encoding="utf-8") as f:
        return BLOCK.findall(f.read())


def environment(home):
    env = dict(os.environ)
    env["PATH"] = BUILD_DIR + os.pathsep + env.get("PATH", "")
    env["PYTHONPATH"] = os.path.join(BUILD_DIR, "python")
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    # No example reads or writes the reader's own presets.
    env["XDG_DATA_HOME"] = str(home / "data")
    env["XDG_CONFIG_HOME"] = str(home / "config")
    return env


def test_the_pages_have_examples():
    assert len(blocks("python.md")) >= 5
    assert len(blocks("render.md")) >= 3


@pytest.mark.parametrize("page", PAGES)
def test_examples_run(page, tmp_path):
    if not os.access(os.path.join(BUILD_DIR, "morvella-render"), os.X_OK):
        pytest.fail(f"morvella-render is not built in {BUILD_DIR}")
    env = environment(tmp_path)
    work = tmp_path / "work"
    work.mkdir()
    for number, (language, code) in enumerate(blocks(page)):
        if language == "python":
            # As a file: an example that starts Dask workers needs a main module they can import.
            script = tmp_path / f"example_{number}.py"
            script.write_text(code)
            command = ["/usr/bin/python3", str(script)]
        else:
            command = ["bash", "-euo", "pipefail", "-c", code]
        result = subprocess.run(command, cwd=work, env=env, capture_output=True, text=True, timeout=300)
        assert result.returncode == 0, (f"{page}, example {number + 1} ({language}) failed:\n{code}\n"
                                        f"--- stdout\n{result.stdout[-2000:]}\n--- stderr\n{result.stderr[-4000:]}")
