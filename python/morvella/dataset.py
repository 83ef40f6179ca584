"""morvella-dataset: many Morvella sounds, one command, any number of machines.

    morvella-dataset OUT_DIR --count N [--seed S] [--random | --from-presets --spread 0.2]
                     [--fix "NAME=VALUE" ...] [--notes 36-84] [--velocities 40-127]
                     [--note-length 1.0] [--length 2.0] [--rate 48000] [--shard-size 256]
                     [--engine clean|classic] [--workers W] [--scheduler tcp://HOST:PORT] [--only I]

Sample i is one note played through one patch. Its patch and note come from (seed, i, attempt)
alone, so any machine renders the same sample, and `--only I` renders sample I by itself. A
render that is silent (peak below -60 dBFS) or not finite is drawn again with the next attempt.

Shards of --shard-size samples are HDF5 files (shard-00000.h5, ...) written by the workers
themselves, each under a temporary name and then renamed; dataset.json describes the dataset
and holds every shard's SHA-256, so running the same command again renders only what is missing
or damaged.

Every sample plays in the engine --engine names ("Voicing | Engine"): Clean, with band-limited
oscillators and envelopes that restart from their present level, unless told `--engine classic`
(the original oscillators and envelopes). The card records the choice.
"""

import argparse
import ctypes
import dataclasses
import functools
import hashlib
import io
import json
import logging
import math
import os
import sys
import threading
from typing import List, Optional, Tuple

import numpy as np

import morvella
from morvella import _morvella

CARD = "dataset.json"
SILENCE = 10.0 ** (-60.0 / 20.0)   # -60 dBFS
BLOCK_SIZE = 512
# Which part of the data a sample belongs to, by its index alone, so that adding samples never
# moves one from training to test.
# "Voicing | Engine": set by --engine for every sample, never drawn.
ENGINE_PARAMETER = "Voicing | Engine"
ENGINES = ("clean", "classic")
SPLIT = {"rule": "index % 10: 0 to 7 train, 8 validation, 9 test",
         "modulus": 10, "train": [0, 1, 2, 3, 4, 5, 6, 7], "validation": [8], "test": [9]}


class DatasetError(RuntimeError):
    """A dataset that cannot be made as asked; the message says why."""


@dataclasses.dataclass(frozen=True)
class Settings:
    """Everything a sample depends on; small and picklable, sent with every shard's task."""

    count: int
    seed: int = 0
    mode: str = "random"                 # "random" or "presets"
    spread: float = 0.2
    fixed: Tuple[Tuple[int, float], ...] = ()
    notes: Tuple[int, int] = (36, 84)
    velocities: Tuple[int, int] = (40, 127)
    note_length: Tuple[float, float] = (1.0, 1.0)
    length: float = 2.0
    rate: float = 48000.0
    shard_size: int = 256
    max_attempts: int = 16
    engine: str = "clean"                # "clean" or "classic"

    @property
    def num_shards(self) -> int:
        """Shards the dataset has; the last may be short."""
        return math.ceil(self.count / self.shard_size)

    def shard_range(self, shard: int) -> range:
        """The sample indices of one shard."""
        first = shard * self.shard_size
        return range(first, min(first + self.shard_size, self.count))

    @property
    def engine_choice(self) -> str:
        """The engine as "Voicing | Engine" names it ("Clean" or "Classic")."""
        return self.engine.capitalize()

    def as_json(self) -> dict:
        """The settings as dataset.json holds them (tuples become lists)."""
        return json.loads(json.dumps(dataclasses.asdict(self)))


@dataclasses.dataclass
class Sample:
    """One rendered sample with what it was made from."""

    index: int
    attempt: int
    note: int
    velocity: int
    note_length: float
    preset: int                # the factory preset it was moved from (dataset.json lists them), or -1
    plain: np.ndarray          # every parameter, ID order, as the synth holds it
    normalised: np.ndarray     # the same on the host's 0..1 scale
    audio: np.ndarray          # float32, (samples,): the voice is mono, both outputs carry it


def shard_name(shard: int) -> str:
    """The file name of shard number `shard`."""
    return f"shard-{shard:05d}.h5"


def factory_presets() -> List[str]:
    """The factory presets' keys in library order (the user's presets differ between machines)."""
    return [key for key in morvella.presets() if not key.startswith("User/")]


@functools.lru_cache(maxsize=None)
def _factory_patches() -> np.ndarray:
    """The factory presets' normalised values, one row each, in library order."""
    synth = morvella.Synth()
    rows = []
    for key in factory_presets():
        synth.load_preset(key)
        rows.append(_morvella.normalise_patch(synth._engine.get_patch()))
    return np.array(rows, dtype=np.float32)


@functools.lru_cache(maxsize=None)
def _whole_valued():
    """Integers, switches and choices: where they are, their minimum and how many values they have."""
    parameters = morvella.parameters()
    where = np.array([p.is_discrete for p in parameters])
    minimum = np.array([p.minimum for p in parameters], dtype=np.float64)[where]
    count = np.array([p.maximum - p.minimum + 1 for p in parameters], dtype=np.float64)[where]
    return where, minimum, count


def draw(settings: Settings, index: int, attempt: int):
    """Sample `index`'s patch (plain values) and note for one attempt: from (seed, index, attempt) alone."""
    rng = np.random.default_rng(np.random.SeedSequence(settings.seed, spawn_key=(index, attempt)))
    parameters = morvella.parameters()
    u = rng.random(len(parameters))

    preset = -1
    if settings.mode == "presets":
        preset = int(rng.integers(len(_factory_patches())))
        base = _factory_patches()[preset]
        plain = _morvella.denormalise_patch(np.clip(base + (2.0 * u - 1.0) * settings.spread, 0.0, 1.0))
    else:
        plain = _morvella.denormalise_patch(u)
        # Whole-valued parameters: each value equally likely, ends included.
        where, minimum, count = _whole_valued()
        plain[where] = minimum + np.minimum(np.floor(u[where] * count), count - 1)

    for parameter_id, value in settings.fixed:
        plain[parameter_id - 1] = value

    engine = morvella.find_parameter(ENGINE_PARAMETER)
    plain[engine.id - 1] = morvella.plain_value(engine, settings.engine_choice)

    note = int(rng.integers(settings.notes[0], settings.notes[1] + 1))
    velocity = int(rng.integers(settings.velocities[0], settings.velocities[1] + 1))
    low, high = settings.note_length
    note_length = float(low if low == high else rng.uniform(low, high))
    return plain, note, velocity, note_length, preset


def _large_blocks_from_the_heap() -> None:
    """Dask starts its workers with MALLOC_TRIM_THRESHOLD_ set, which also fixes glibc's mmap
    threshold at 128 KiB: every render's output then comes fresh from the system, a page fault
    per 4 KiB, and a sample took half as long again. Blocks up to 32 MiB come from the heap again."""
    try:
        ctypes.CDLL(None).mallopt(-3, 32 << 20)   # M_MMAP_THRESHOLD
    except (OSError, AttributeError):
        pass                                       # not glibc: nothing to undo


@functools.lru_cache(maxsize=4)
def worker_synth(rate: float, seed: int) -> morvella.Synth:
    """One Synth per worker process and setting, built on its first task and reused."""
    _large_blocks_from_the_heap()
    return morvella.Synth(sample_rate=rate, block_size=BLOCK_SIZE, seed=seed)


def render_sample(settings: Settings, index: int, synth: Optional[morvella.Synth] = None) -> Sample:
    """Sample `index`: the first attempt whose render is audible and finite."""
    synth = synth or worker_synth(settings.rate, settings.seed)
    engine = synth._engine
    for attempt in range(settings.max_attempts):
        plain, note, velocity, note_length, preset = draw(settings, index, attempt)
        engine.set_patch(plain)
        audio = engine.render_notes([(note, velocity, 0.0, note_length)], settings.length, 120.0)[0]
        # max and min carry a NaN or an infinity through, without a temporary copy of the audio.
        high, low = float(audio.max(initial=0.0)), float(audio.min(initial=0.0))
        if math.isfinite(high) and math.isfinite(low) and max(high, -low) >= SILENCE:
            held = engine.get_patch()
            # The left output as a view: the caller copies it into its shard's table once.
            return Sample(index, attempt, note, velocity, note_length, preset, held,
                          _morvella.normalise_patch(held), audio)
    raise DatasetError(f"sample {index}: all {settings.max_attempts} attempts rendered silence "
                       f"(below -60 dBFS) or samples that are not finite; check the --fix values")


def _sha256(path: str) -> str:
    """A file's SHA-256 as hex."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


class _FileImage(io.RawIOBase):
    """A file in memory, for h5py, over a buffer that is kept and reused: a shard's file is some
    megabytes, and memory fresh from the system costs a page fault per 4 KiB, which on its own
    took longer than the HDF5 writing and the hash together."""

    def __init__(self):
        super().__init__()
        self._buffer = bytearray()
        self._size = 0
        self._position = 0

    def start(self) -> "_FileImage":
        """Empties the file, keeping the buffer."""
        self._size = self._position = 0
        return self

    def contents(self) -> memoryview:
        """The file's bytes, valid until the next start."""
        return memoryview(self._buffer)[:self._size]

    def readable(self) -> bool:
        return True

    def writable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def tell(self) -> int:
        return self._position

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        base = {io.SEEK_SET: 0, io.SEEK_CUR: self._position, io.SEEK_END: self._size}[whence]
        self._position = max(0, base + offset)
        return self._position

    def _lengthen(self, size: int) -> None:
        """Makes the file at least `size` bytes long; what was never written reads as zeros."""
        if size > len(self._buffer):
            self._buffer.extend(bytes(size - len(self._buffer)))
        if size > self._size:
            self._buffer[self._size:size] = bytes(size - self._size)
            self._size = size

    def write(self, data) -> int:
        view = memoryview(data).cast("B")
        end = self._position + len(view)
        self._lengthen(self._position)
        if end > len(self._buffer):
            self._buffer.extend(bytes(end - len(self._buffer)))
        self._buffer[self._position:end] = view
        self._position = end
        self._size = max(self._size, end)
        return len(view)

    def readinto(self, target) -> int:
        view = memoryview(target).cast("B")
        count = max(0, min(len(view), self._size - self._position))
        view[:count] = memoryview(self._buffer)[self._position:self._position + count]
        self._position += count
        return count

    def truncate(self, size: Optional[int] = None) -> int:
        size = self._position if size is None else size
        self._lengthen(size)
        self._size = size
        return size

    def flush(self) -> None:
        pass


# Per thread: a worker may run tasks in several threads (dask-worker --nthreads).
_kept = threading.local()


def _kept_table(rows: int, columns: int) -> np.ndarray:
    """A float32 table of this shape, the same memory from shard to shard in this thread."""
    table = getattr(_kept, "table", None)
    if table is None or table.shape != (rows, columns):
        table = _kept.table = np.empty((rows, columns), dtype=np.float32)
    return table


def write_samples(path: str, settings: Settings, samples: List[Sample],
                  audio: Optional[np.ndarray] = None) -> str:
    """One HDF5 file of samples; returns its SHA-256. `audio`, when given, is the samples' audio
    as one table already. No time stamps are stored, so equal samples give equal bytes."""
    import h5py

    if audio is None:
        audio = np.array([s.audio for s in samples], dtype=np.float32)

    def column(name, values, dtype):
        """One dataset of the file, without a modification time."""
        f.create_dataset(name, data=np.asarray(values, dtype=dtype), track_times=False)

    # Built in memory, hashed there and written at once: the file is never read back.
    if not hasattr(_kept, "image"):
        _kept.image = _FileImage()
    image = _kept.image.start()
    with h5py.File(image, "w", track_order=False) as f:
        column("audio", audio, np.float32)
        column("parameters", [s.plain for s in samples], np.float32)
        column("parameters_normalised", [s.normalised for s in samples], np.float32)
        column("index", [s.index for s in samples], np.int64)
        column("note", [s.note for s in samples], np.uint8)
        column("velocity", [s.velocity for s in samples], np.uint8)
        column("note_length", [s.note_length for s in samples], np.float32)
        column("attempt", [s.attempt for s in samples], np.uint16)
        column("preset", [s.preset for s in samples], np.int16)
        f.attrs["sample_rate"] = settings.rate
        f.attrs["first_index"] = samples[0].index if samples else 0
    data = image.contents()
    with open(path, "wb") as out:
        out.write(data)
    return hashlib.sha256(data).hexdigest()


def write_shard(settings: Settings, shard: int, out_dir: str) -> dict:
    """A worker's task: renders and writes one shard, returns its card entry."""
    indices = settings.shard_range(shard)
    samples, audio = [], None
    for row, index in enumerate(indices):
        sample = render_sample(settings, index)
        if audio is None:
            audio = _kept_table(len(indices), sample.audio.size)
        # Into the shard's table at once, so the render's own buffer goes.
        audio[row] = sample.audio
        sample.audio = audio[row]
        samples.append(sample)
    final = os.path.join(out_dir, shard_name(shard))
    # The worker's process ID in the temporary name: two workers that both ran this shard (a
    # retried task whose first worker still lives) never write into the same file.
    temporary = os.path.join(out_dir, f".{shard_name(shard)}.{os.getpid()}.part")
    digest = write_samples(temporary, settings, samples, audio)
    os.replace(temporary, final)
    return {"file": shard_name(shard), "first": shard * settings.shard_size,
            "count": len(samples), "sha256": digest}


def _parse_range(text: str, what: str, cast, low, high):
    """ "36-84" or "60" as (first, last) within low to high."""
    parts = text.split("-") if "-" in text.strip("-") else [text, text]
    try:
        first, last = cast(parts[0]), cast(parts[1])
    except ValueError:
        raise DatasetError(f"{what} must be a value or a range like {low}-{high}, got {text!r}") from None
    if len(parts) != 2 or not (low <= first <= last <= high):
        raise DatasetError(f"{what} must lie within {low} to {high} (first not above last), got {text!r}")
    return first, last


def _parse_fixed(texts: List[str]) -> Tuple[Tuple[int, float], ...]:
    """--fix "NAME=VALUE" options as (ID, plain value) pairs, checked against the catalogue."""
    fixed = []
    for text in texts:
        if "=" not in text:
            raise DatasetError(f"--fix needs NAME=VALUE, got {text!r}")
        name, value = text.rsplit("=", 1)
        try:
            parameter = morvella.find_parameter(name.strip())
            if parameter.name == ENGINE_PARAMETER:
                raise DatasetError(f"--fix {text!r}: the engine is chosen with --engine clean|classic")
            value = value.strip()
            try:
                value = float(value)
            except ValueError:
                pass            # a choice's text; anything else is refused by plain_value
            fixed.append((parameter.id, morvella.plain_value(parameter, value)))
        except KeyError as e:
            raise DatasetError(f"--fix {text!r}: {e.args[0]}") from None
        except ValueError as e:
            raise DatasetError(f"--fix {text!r}: {e}") from None
    return tuple(fixed)


def parse_arguments(argv: List[str]):
    """The command line as (argparse namespace, Settings); DatasetError on a bad value."""
    parser = argparse.ArgumentParser(prog="morvella-dataset", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out_dir", metavar="OUT_DIR", help="folder for the shards and dataset.json")
    parser.add_argument("--count", type=int, required=True, help="number of samples")
    parser.add_argument("--seed", type=int, default=0, help="the dataset's seed (default 0)")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--random", action="store_true", help="patches uniform over every parameter's range (default)")
    mode.add_argument("--from-presets", action="store_true", help="factory presets, each parameter moved by up to --spread")
    parser.add_argument("--spread", type=float, default=0.2, help="with --from-presets: the largest move, as a share of the range")
    parser.add_argument("--fix", action="append", default=[], metavar="NAME=VALUE", help="hold a parameter (name or ID; a choice by text); repeatable")
    parser.add_argument("--notes", default="36-84", help="note numbers, e.g. 36-84")
    parser.add_argument("--velocities", default="40-127", help="velocities, e.g. 40-127")
    parser.add_argument("--note-length", default="1.0", help="seconds the key is held, or a range like 0.5-1.5")
    parser.add_argument("--length", type=float, default=2.0, help="seconds rendered per sample")
    parser.add_argument("--rate", type=float, default=48000.0, help="sample rate in Hz")
    parser.add_argument("--shard-size", type=int, default=256, help="samples per shard file")
    parser.add_argument("--max-attempts", type=int, default=16, help="draws per sample before giving up on silence")
    parser.add_argument("--engine", choices=ENGINES, default="clean",
                        help="Voicing | Engine of every sample: clean (default) or classic, the original "
                             "oscillators and envelopes")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="local worker processes (default: one per core)")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT", help="run on this Dask scheduler's workers instead")
    parser.add_argument("--only", type=int, metavar="I", help="render sample I alone into OUT_DIR/only-I.h5")
    args = parser.parse_args(argv)

    if args.count < 1 or args.shard_size < 1 or args.workers < 1 or args.max_attempts < 1:
        raise DatasetError("--count, --shard-size, --workers and --max-attempts must be at least 1")
    if not (0.0 <= args.spread <= 1.0):
        raise DatasetError(f"--spread must lie within 0 to 1, got {args.spread}")
    if not (8000 <= args.rate <= 384000):
        raise DatasetError(f"--rate must lie within 8000 to 384000 Hz, got {args.rate:g}")
    if not (0.0 < args.length <= 600.0):
        raise DatasetError(f"--length must be above 0 and at most 600 seconds, got {args.length:g}")
    if args.only is not None and not (0 <= args.only < args.count):
        raise DatasetError(f"--only must name a sample from 0 to {args.count - 1}, got {args.only}")

    settings = Settings(
        count=args.count, seed=args.seed, mode="presets" if args.from_presets else "random",
        spread=args.spread if args.from_presets else 0.0, fixed=_parse_fixed(args.fix),
        notes=_parse_range(args.notes, "--notes", int, 0, 127),
        velocities=_parse_range(args.velocities, "--velocities", int, 1, 127),
        note_length=_parse_range(args.note_length, "--note-length", float, 0.0, 600.0),
        length=args.length, rate=args.rate, shard_size=args.shard_size, max_attempts=args.max_attempts,
        engine=args.engine)
    return args, settings


def _card(settings: Settings, argv: List[str]) -> dict:
    """dataset.json's content before any shard is known."""
    return {
        "morvella_version": morvella.__version__,
        "command": ["morvella-dataset"] + list(argv),
        "settings": settings.as_json(),
        "sample_rate": settings.rate,
        "engine": settings.engine_choice,
        "samples_per_shard": settings.shard_size,
        "parameters": [{"id": p.id, "name": p.name, "minimum": p.minimum, "maximum": p.maximum,
                        "default": p.default, "choices": list(p.choices), "unit": p.unit, "kind": p.kind}
                       for p in morvella.parameters()],
        "presets": factory_presets() if settings.mode == "presets" else [],
        "split": SPLIT,
        "shards": [{"file": shard_name(s), "first": s * settings.shard_size,
                    "count": len(settings.shard_range(s)), "sha256": None}
                   for s in range(settings.num_shards)],
    }


def _write_card(out_dir: str, card: dict) -> None:
    """Writes dataset.json whole: beside its place, then renamed."""
    temporary = os.path.join(out_dir, f".{CARD}.{os.getpid()}.part")
    with open(temporary, "w") as f:
        json.dump(card, f, indent=1)
        f.write("\n")
    os.replace(temporary, os.path.join(out_dir, CARD))


def _shards_to_render(out_dir: str, card: dict) -> List[int]:
    """Shards whose file is missing or does not match the hash the card holds."""
    todo = []
    for number, entry in enumerate(card["shards"]):
        path = os.path.join(out_dir, entry["file"])
        if entry["sha256"] is None or not os.path.isfile(path) or _sha256(path) != entry["sha256"]:
            todo.append(number)
    return todo


def _client(args):
    """A client of the given scheduler, or of a new LocalCluster of single-threaded worker processes."""
    from dask.distributed import Client, LocalCluster
    if args.scheduler:
        return Client(args.scheduler), None
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.WARNING)
    return Client(cluster), cluster


def make_dataset(args, settings: Settings, argv: List[str]) -> None:
    """Renders every shard that is missing or damaged, one Dask task each, and keeps the card current."""
    out_dir = os.path.abspath(args.out_dir)
    os.makedirs(out_dir, exist_ok=True)
    card = _card(settings, argv)

    existing = os.path.join(out_dir, CARD)
    if os.path.isfile(existing):
        with open(existing) as f:
            previous = json.load(f)
        if previous.get("settings") != card["settings"]:
            raise DatasetError(f"{out_dir} holds a different dataset (its {CARD} has other settings); "
                               f"use another folder")
        for entry, old in zip(card["shards"], previous["shards"]):
            entry["sha256"] = old.get("sha256")

    todo = _shards_to_render(out_dir, card)
    for number in todo:
        card["shards"][number]["sha256"] = None
    _write_card(out_dir, card)
    if not todo:
        print(f"{out_dir}: all {settings.num_shards} shards present and intact")
        return

    from dask.distributed import as_completed
    from tqdm import tqdm

    client, cluster = _client(args)
    try:
        futures = [client.submit(write_shard, settings, shard, out_dir, retries=3, pure=False,
                                 key=f"morvella-shard-{shard}-{os.urandom(4).hex()}")
                   for shard in todo]
        number_of = {future.key: shard for future, shard in zip(futures, todo)}
        with tqdm(total=len(todo), unit="shard", desc="morvella-dataset", file=sys.stderr) as bar:
            for future in as_completed(futures):
                entry = future.result()
                card["shards"][number_of[future.key]] = entry
                _write_card(out_dir, card)
                bar.update(1)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    # Temporary files of workers that died while writing.
    for name in os.listdir(out_dir):
        if name.endswith(".part") and name.startswith(".shard-"):
            os.remove(os.path.join(out_dir, name))
    print(f"{out_dir}: {len(todo)} of {settings.num_shards} shards written, {settings.count} samples")


def main(argv: Optional[List[str]] = None) -> int:
    """The morvella-dataset command; returns its exit code."""
    argv = list(sys.argv[1:] if argv is None else argv)
    try:
        args, settings = parse_arguments(argv)
        if args.only is not None:
            os.makedirs(args.out_dir, exist_ok=True)
            sample = render_sample(settings, args.only, worker_synth(settings.rate, settings.seed))
            path = os.path.join(args.out_dir, f"only-{args.only}.h5")
            write_samples(path, settings, [sample])
            peak = 20.0 * math.log10(float(np.abs(sample.audio).max()))
            print(f"{path}: sample {args.only}, note {sample.note}, velocity {sample.velocity}, "
                  f"attempt {sample.attempt}, peak {peak:.1f} dBFS")
            return 0
        make_dataset(args, settings, argv)
        return 0
    except DatasetError as e:
        print(f"morvella-dataset: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    # Run as `python3 -m morvella.dataset`, this file is __main__; tasks must name their
    # functions as morvella.dataset, which every worker (dask-worker's too) can import.
    from morvella.dataset import main as _main
    sys.exit(_main())
