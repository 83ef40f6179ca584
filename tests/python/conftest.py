"""Shared helpers of the Python tests: the build tree's tools, MIDI files, the command's environment."""

import os
import struct
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
BUILD_DIR = os.environ.get("MORVELLA_BUILD_DIR", os.path.join(SOURCE_DIR, "build", "release"))
PYTHON = "/usr/bin/python3"


@pytest.fixture(scope="session")
def render_tool():
    path = os.path.join(BUILD_DIR, "morvella-render")
    if not os.access(path, os.X_OK):
        pytest.skip(f"morvella-render is not built at {path}")
    return path


@pytest.fixture(autouse=True, scope="session")
def private_data_home(tmp_path_factory):
    """No test reads or writes the user's own presets."""
    home = tmp_path_factory.mktemp("xdg-data")
    old = os.environ.get("XDG_DATA_HOME")
    os.environ["XDG_DATA_HOME"] = str(home)
    yield home
    if old is None:
        del os.environ["XDG_DATA_HOME"]
    else:
        os.environ["XDG_DATA_HOME"] = old


def command_environment():
    """The environment a spawned command or Dask worker needs to import the package under test."""
    env = dict(os.environ)
    import morvella
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(os.path.dirname(morvella.__file__))]
                                        + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
    return env


def run_dataset(*arguments, check=True, **kwargs):
    """Runs `python3 -m morvella.dataset` as a user would; returns the finished process."""
    result = subprocess.run([PYTHON, "-m", "morvella.dataset", *map(str, arguments)], env=command_environment(),
                            capture_output=True, text=True, timeout=300, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"morvella-dataset failed ({result.returncode}):\n{result.stderr}")
    return result


def _variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def write_midi(path, events, bpm=120.0, ticks_per_beat=480):
    """A one-track standard MIDI file. events: (seconds, bytes) pairs; the tempo stays `bpm`."""
    seconds_per_tick = 60.0 / bpm / ticks_per_beat
    body = b"\x00\xff\x51\x03" + struct.pack(">I", round(60_000_000 / bpm))[1:]
    last = 0
    for seconds, message in sorted(events, key=lambda e: e[0]):
        tick = round(seconds / seconds_per_tick)
        body += _variable_length(tick - last) + bytes(message)
        last = tick
    body += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks_per_beat))
        f.write(b"MTrk" + struct.pack(">I", len(body)) + body)
    return path


def note_events(notes):
    """(note, velocity, start, length) tuples as MIDI events on channel 1."""
    events = []
    for number, velocity, start, length in notes:
        events.append((start, (0x90, number, velocity)))
        events.append((start + length, (0x80, number, 0)))
    return events
