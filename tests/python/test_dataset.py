"""morvella-dataset: shards, card and hashes, --only, resuming, a worker killed mid-run, the
silence redraw and its give-up, and a real Dask cluster of separate processes."""

import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import time

import h5py
import numpy as np
import pytest

import morvella
from morvella import dataset
from conftest import PYTHON, command_environment, run_dataset

# Three shards of eight: the last one full, short notes, so the whole run stays quick.
ARGUMENTS = ["--count", 24, "--shard-size", 8, "--seed", 11, "--length", 0.5, "--note-length", 0.25,
             "--notes", "40-80", "--velocities", "60-127", "--rate", 48000]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def card(folder):
    with open(os.path.join(folder, "dataset.json")) as f:
        return json.load(f)


def shard_hashes(folder):
    return {name: sha256(os.path.join(folder, name)) for name in sorted(os.listdir(folder)) if name.endswith(".h5")}


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    """The dataset as an uninterrupted run with two local workers makes it."""
    folder = tmp_path_factory.mktemp("dataset") / "out"
    run_dataset(folder, *ARGUMENTS, "--workers", 2)
    return folder


def settings_of(folder):
    s = card(folder)["settings"]
    return dataset.Settings(**{k: tuple(map(tuple, v)) if k == "fixed" else tuple(v) if isinstance(v, list) else v
                               for k, v in s.items()})


def test_shards_and_card(made):
    c = card(made)
    assert c["morvella_version"] == morvella.__version__
    assert c["engine"] == "Clean" and c["settings"]["engine"] == "clean"
    assert c["command"][0] == "morvella-dataset" and "--count" in c["command"]
    assert [(p["id"], p["name"], p["minimum"], p["maximum"], p["choices"]) for p in c["parameters"]] == \
           [(p.id, p.name, p.minimum, p.maximum, list(p.choices)) for p in morvella.parameters()]
    assert c["split"]["modulus"] == 10 and sorted(c["split"]["train"] + c["split"]["validation"] + c["split"]["test"]) == list(range(10))
    assert [(s["file"], s["first"], s["count"]) for s in c["shards"]] == \
           [("shard-00000.h5", 0, 8), ("shard-00001.h5", 8, 8), ("shard-00002.h5", 16, 8)]
    assert {s["file"]: s["sha256"] for s in c["shards"]} == shard_hashes(made)
    assert not [n for n in os.listdir(made) if n.endswith(".part")]

    samples_per_note = 24000   # 0.5 s at 48 kHz
    n = len(morvella.parameters())
    for number, entry in enumerate(c["shards"]):
        with h5py.File(os.path.join(made, entry["file"]), "r") as f:
            assert f["audio"].shape == (8, samples_per_note) and f["audio"].dtype == np.float32
            assert f["parameters"].shape == f["parameters_normalised"].shape == (8, n)
            assert list(f["index"][:]) == list(range(8 * number, 8 * number + 8))
            assert np.all((f["note"][:] >= 40) & (f["note"][:] <= 80))
            assert np.all((f["velocity"][:] >= 60) & (f["velocity"][:] <= 127))
            normalised = f["parameters_normalised"][:]
            assert np.all((normalised >= 0.0) & (normalised <= 1.0))
            plain = f["parameters"][:]
            low = np.array([p.minimum for p in morvella.parameters()])
            high = np.array([p.maximum for p in morvella.parameters()])
            assert np.all((plain >= low) & (plain <= high))
            peaks = np.abs(f["audio"][:]).max(axis=1)
            assert np.all(peaks >= 10 ** (-60 / 20)) and np.isfinite(f["audio"][:]).all()
            assert np.all(f["preset"][:] == -1)
            assert np.all(plain[:, 143] == 1.0)   # "Voicing | Engine": Clean


def test_stored_sample_is_the_synth_s_render(made):
    """A stored sample is what Synth.render gives for its stored patch and note (whose two
    channels are the same: the file keeps one)."""
    settings = settings_of(made)
    synth = morvella.Synth(sample_rate=48000, block_size=512, seed=settings.seed)
    with h5py.File(os.path.join(made, "shard-00001.h5"), "r") as f:
        for k in (0, 5):
            synth._engine.set_patch(f["parameters"][k])
            audio = synth.render(notes=[(int(f["note"][k]), int(f["velocity"][k]), 0.0, float(f["note_length"][k]))],
                                 seconds=0.5)
            assert np.array_equal(audio[0], f["audio"][k]) and np.array_equal(audio[1], f["audio"][k])


@pytest.mark.parametrize("index", [0, 9, 23])
def test_only_equals_the_stored_sample(made, tmp_path, index):
    run_dataset(tmp_path, *ARGUMENTS, "--only", index)
    shard, row = divmod(index, 8)
    with h5py.File(tmp_path / f"only-{index}.h5", "r") as only, \
         h5py.File(os.path.join(made, f"shard-{shard:05d}.h5"), "r") as stored:
        assert set(only) == set(stored)
        for name in stored:
            assert np.array_equal(only[name][0], stored[name][row]), name


def test_redrawn_samples_were_silent(made):
    """A sample stored with attempt a > 0: each earlier attempt's own patch and note rendered silence."""
    settings = settings_of(made)
    synth = morvella.Synth(seed=settings.seed)
    redrawn = 0
    for entry in card(made)["shards"]:
        with h5py.File(os.path.join(made, entry["file"]), "r") as f:
            for index, attempt in zip(f["index"][:], f["attempt"][:]):
                for earlier in range(attempt):
                    plain, note, velocity, length, _ = dataset.draw(settings, int(index), earlier)
                    synth._engine.set_patch(plain)
                    audio = synth.render(notes=[(note, velocity, 0.0, length)], seconds=settings.length)
                    assert np.abs(audio).max() < 10 ** (-60 / 20)
                    redrawn += 1
    assert redrawn > 0, "no sample of this seed needed a second draw; choose another seed"


def test_patches_from_presets_stay_within_the_spread(tmp_path):
    spread = 0.1
    folder = tmp_path / "out"
    run_dataset(folder, "--count", 6, "--shard-size", 6, "--from-presets", "--spread", spread, "--length", 0.3,
                "--note-length", 0.1, "--workers", 1, "--fix", "Filter | Cutoff=500")
    presets = card(folder)["presets"]
    assert presets[0] == "Init/Init" and len(presets) == 44
    synth = morvella.Synth()
    continuous = np.array([p.kind in ("float", "shaped") for p in morvella.parameters()])
    cutoff = morvella.find_parameter("Filter | Cutoff").id - 1
    continuous[cutoff] = False
    with h5py.File(folder / "shard-00000.h5", "r") as f:
        assert np.all(f["preset"][:] >= 0)
        assert np.all(f["parameters"][:, cutoff] == pytest.approx(500.0, rel=1e-5))
        for preset, normalised in zip(f["preset"][:], f["parameters_normalised"][:]):
            synth.load_preset(presets[preset])
            base = np.array([synth[p.id] for p in morvella.parameters()], dtype=np.float32)
            moved = np.abs(normalised - morvella._morvella.normalise_patch(base))[continuous]
            assert moved.max() <= spread + 1e-4
            assert moved.max() > 0.0


@pytest.mark.parametrize("damage", ["delete", "corrupt", "truncate"])
def test_a_damaged_shard_is_rewritten_identically(made, tmp_path, damage):
    folder = tmp_path / "out"
    shutil.copytree(made, folder)
    target = folder / "shard-00001.h5"
    untouched = (folder / "shard-00000.h5").stat().st_mtime_ns
    if damage == "delete":
        target.unlink()
    elif damage == "corrupt":
        data = bytearray(target.read_bytes())
        data[len(data) // 2] ^= 0xFF
        target.write_bytes(bytes(data))
    else:
        target.write_bytes(target.read_bytes()[:1000])
    run_dataset(folder, *ARGUMENTS, "--workers", 1)
    assert shard_hashes(folder) == shard_hashes(made)
    assert (folder / "shard-00000.h5").stat().st_mtime_ns == untouched
    assert [s["sha256"] for s in card(folder)["shards"]] == [s["sha256"] for s in card(made)["shards"]]


def test_other_settings_in_the_same_folder_are_refused(made, tmp_path):
    folder = tmp_path / "out"
    shutil.copytree(made, folder)
    result = run_dataset(folder, *ARGUMENTS[:-2], "--rate", 44100, check=False)
    assert result.returncode == 1 and "different dataset" in result.stderr


def descendants(pid):
    """Every process below pid, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found, children


def test_a_worker_killed_mid_run_still_gives_the_whole_dataset(tmp_path):
    arguments = ["--count", 40, "--shard-size", 8, "--seed", 5, "--length", 2.0, "--note-length", 1.0]
    folder = tmp_path / "out"
    process = subprocess.Popen([PYTHON, "-m", "morvella.dataset", str(folder), *map(str, arguments), "--workers", "2"],
                               env=command_environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    killed = None
    try:
        deadline = time.monotonic() + 120
        while killed is None and time.monotonic() < deadline and process.poll() is None:
            if folder.exists() and any(n.startswith("shard-") for n in os.listdir(folder)):
                # A shard is done and its result collected; a fifth of a shard's time later both
                # workers are inside their next shard. End one (a leaf process under a nanny), as
                # a crash or an out-of-memory kill would.
                time.sleep(0.15)
                below, children = descendants(process.pid)
                workers = [p for p in below if p not in children]
                workers = [p for p in workers if b"spawn_main" in open(f"/proc/{p}/cmdline", "rb").read()]
                if workers:
                    killed = workers[0]
                    os.kill(killed, signal.SIGKILL)
            time.sleep(0.005)
        out, err = process.communicate(timeout=300)
    finally:
        if process.poll() is None:
            process.kill()
    assert killed is not None, "no worker was found to stop"
    assert process.returncode == 0, err
    assert "Restarting worker" in err, err

    # The same shards, written in this process without any cluster.
    settings = settings_of(folder)
    reference = tmp_path / "reference"
    reference.mkdir()
    for shard in range(settings.num_shards):
        dataset.write_shard(settings, shard, str(reference))
    assert shard_hashes(folder) == shard_hashes(reference)
    assert {s["file"]: s["sha256"] for s in card(folder)["shards"]} == shard_hashes(reference)
    assert not [n for n in os.listdir(folder) if n.endswith(".part")]


@pytest.mark.parametrize("fixes", [
    ["Output | Gain=-100"],
    [f"Oscillator {n} | Level=0" for n in (1, 2, 3, 4)],
    [f"Oscillator {n} | Power=0" for n in (1, 2, 3, 4)],
])
def test_a_patch_that_cannot_sound_stops_with_the_sample_named(tmp_path, fixes):
    result = run_dataset(tmp_path / "out", "--count", 4, "--shard-size", 4, "--length", 0.25, "--note-length", 0.1,
                         "--max-attempts", 3, "--workers", 1, *[a for f in fixes for a in ("--fix", f)], check=False)
    assert result.returncode == 1
    assert "morvella-dataset: sample 0: all 3 attempts rendered silence" in result.stderr
    assert not [n for n in os.listdir(tmp_path / "out") if n.endswith(".h5")]


def test_classic_engine_is_recorded_and_played(made, tmp_path):
    """--engine classic: the same draws (notes, every other parameter) in the Classic engine, which
    the card records and the audio shows: the Clean release runs on below the level at which the
    Classic voice ends a note."""
    folder = tmp_path / "classic"
    run_dataset(folder, *ARGUMENTS, "--engine", "classic", "--workers", 1)
    assert card(folder)["engine"] == "Classic" and card(folder)["settings"]["engine"] == "classic"
    engine_column = morvella.find_parameter("Voicing | Engine").id - 1
    differing = 0
    for entry in card(folder)["shards"]:
        with h5py.File(os.path.join(folder, entry["file"]), "r") as classic, \
             h5py.File(os.path.join(made, entry["file"]), "r") as clean:
            assert np.all(classic["parameters"][:, engine_column] == 0.0)
            same = classic["attempt"][:] == clean["attempt"][:]
            others = np.delete(classic["parameters"][:], engine_column, axis=1)
            assert np.array_equal(others[same], np.delete(clean["parameters"][:], engine_column, axis=1)[same])
            assert np.array_equal(classic["note"][:][same], clean["note"][:][same])
            differing += sum(not np.array_equal(a, b) for a, b in zip(classic["audio"][:][same], clean["audio"][:][same]))
    assert differing > 0


@pytest.mark.parametrize("arguments, words", [
    (["--count", 0], ["at least 1"]),
    (["--count", 4, "--fix", "Filter | Cutof=100"], ["Filter | Cutoff"]),
    (["--count", 4, "--fix", "Filter | Cutoff=5"], ["20", "20000"]),
    (["--count", 4, "--fix", "Filter | Type=LP 6dB"], ["LP 24dB"]),
    (["--count", 4, "--notes", "20-200"], ["--notes", "0 to 127"]),
    (["--count", 4, "--velocities", "0-10"], ["--velocities"]),
    (["--count", 4, "--only", 4], ["--only", "0 to 3"]),
    (["--count", 4, "--fix", "Voicing | Engine=Classic"], ["--engine"]),
])
def test_bad_arguments(tmp_path, arguments, words):
    result = run_dataset(tmp_path / "out", *arguments, check=False)
    assert result.returncode == 1
    for word in words:
        assert word in result.stderr


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_on_a_real_cluster(made, tmp_path):
    """A scheduler and two workers, each its own process as on separate machines."""
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    env = command_environment()
    logs = open(tmp_path / "cluster.log", "w")
    started = [subprocess.Popen(["/usr/bin/dask-scheduler", "--host", "127.0.0.1", "--port", str(port),
                                 "--no-dashboard"], env=env, stdout=logs, stderr=logs, cwd=tmp_path)]
    try:
        for _ in range(2):
            started.append(subprocess.Popen(["/usr/bin/dask-worker", address, "--nworkers", "1", "--nthreads", "1",
                                             "--no-dashboard", "--host", "127.0.0.1"],
                                            env=env, stdout=logs, stderr=logs, cwd=tmp_path))
        from dask.distributed import Client
        with Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            workers = client.scheduler_info()["workers"]
            assert len(workers) == 2
        folder = tmp_path / "out"
        run_dataset(folder, *ARGUMENTS, "--scheduler", address)
        with Client(address, timeout=60) as client:
            synths_built = client.run(lambda: dataset.worker_synth.cache_info().currsize)
        assert shard_hashes(folder) == shard_hashes(made)
        # Both worker processes rendered, each with the one Synth it built.
        assert sorted(synths_built.values()) == [1, 1]
    finally:
        for process in reversed(started):
            process.send_signal(signal.SIGTERM)
        for process in reversed(started):
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
        logs.close()
