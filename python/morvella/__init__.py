"""Morvella, the monophonic synthesizer, from Python.

    import morvella
    synth = morvella.Synth(sample_rate=48000, block_size=512, seed=0)
    synth.load_preset("Bass/Rubber Saw Bass")
    synth["Filter | Cutoff"] = 1200
    audio = synth.render(notes=[(69, 100, 0.0, 1.0)], seconds=2.0)   # float32, shape (2, n)

The sound comes from the plug-in's own processor, rendered as morvella-render renders it.
"""

import difflib
import math
import os
from typing import NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from . import _morvella

__all__ = ["Synth", "Parameter", "parameters", "presets", "__version__"]

__version__ = _morvella.version


class Parameter(NamedTuple):
    """One parameter of the catalogue: plain range and default; choices for a choice parameter."""

    id: int
    name: str
    minimum: float
    maximum: float
    default: float
    choices: Tuple[str, ...]
    # "Hz", "ms", "dB", "%", "semitones" or "octaves"; empty for a share of a range, a switch or
    # a choice, and for "LFO | Frequency" and "LFO | Fade In", which count Hz and ms with
    # "LFO | Synchronize" off and pick a note value with it on.
    unit: str
    kind: str      # "float", "shaped" (skewed float), "integer", "boolean" or "choice"
    skew: float

    @property
    def is_discrete(self) -> bool:
        """True for integers, switches and choices: only whole values are legal."""
        return self.kind in ("integer", "boolean", "choice")


_PARAMETERS = tuple(Parameter(*row) for row in _morvella.parameter_table())
_BY_ID = {str(p.id): p for p in _PARAMETERS}
_BY_NAME = {p.name: p for p in _PARAMETERS}


def _display_name(parameter: Parameter) -> str:
    """The parameter's name, or its ID where another parameter shares the name."""
    return parameter.name if _BY_NAME[parameter.name].id == parameter.id else str(parameter.id)


def parameters() -> Tuple[Parameter, ...]:
    """Every parameter, in ID order."""
    return _PARAMETERS


def presets() -> list:
    """The keys of the factory presets ("Bass/Rubber Saw Bass"), then the user's ("User/Category/Name")."""
    return list(_morvella.preset_keys())


def find_parameter(key: Union[str, int]) -> Parameter:
    """A parameter by name ("Filter | Cutoff") or ID (34 or "34"); KeyError naming the closest names."""
    if isinstance(key, int) and not isinstance(key, bool):
        key = str(key)
    if not isinstance(key, str):
        raise KeyError(f"a parameter is named by its name or ID, not {type(key).__name__}")
    found = _BY_NAME.get(key) or _BY_ID.get(key.strip())
    if found is None:
        close = difflib.get_close_matches(key, list(_BY_NAME), n=3, cutoff=0.4)
        hint = f"; closest: {', '.join(repr(c) for c in close)}" if close else ""
        raise KeyError(f"unknown parameter {key!r}{hint}")
    return found


def plain_value(parameter: Parameter, value) -> float:
    """The plain number for a value given as a number, a bool, or a choice's text or index."""
    if parameter.kind == "choice" and isinstance(value, str):
        if value not in parameter.choices:
            raise ValueError(f"{parameter.name!r} has no choice {value!r}; choices: {', '.join(parameter.choices)}")
        return float(parameter.choices.index(value))
    if isinstance(value, str):
        raise ValueError(f"{parameter.name!r} takes a number, not {value!r}")
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{parameter.name!r} takes a number, not {value!r}") from None
    if not (parameter.minimum <= number <= parameter.maximum):
        allowed = f"{parameter.minimum:g} to {parameter.maximum:g}"
        if parameter.choices:
            allowed += f" (choices: {', '.join(parameter.choices)})"
        raise ValueError(f"{parameter.name!r} must be {allowed}, got {value!r}")
    if parameter.is_discrete and number != int(number):
        raise ValueError(f"{parameter.name!r} takes whole values from {parameter.minimum:g} to {parameter.maximum:g}, got {value!r}")
    return number


def _check_time(what: str, value: float) -> float:
    """A time in seconds, refused when negative or not finite."""
    value = float(value)
    if not math.isfinite(value) or value < 0.0:
        raise ValueError(f"{what} must be a time of 0 seconds or more, got {value!r}")
    return value


class Synth:
    """One Morvella: the plug-in's processor at a sample rate and block size.

    Each render starts from a fresh voice whose noise and random LFO begin at `seed`, with its
    own tempo, so the audio depends only on this Synth's patch and the render's arguments.
    """

    def __init__(self, sample_rate: float = 48000, block_size: int = 512, seed: int = 0):
        """A Synth with the plug-in's default patch (Init)."""
        self._engine = _morvella.Engine(float(sample_rate), int(block_size), int(seed))

    @property
    def sample_rate(self) -> float:
        """The render rate in Hz."""
        return self._engine.sample_rate

    @property
    def block_size(self) -> int:
        """The samples per processBlock call; the output does not depend on it, but tests compare it."""
        return self._engine.block_size

    @property
    def seed(self) -> int:
        """Where the voice's noise and random LFO start at each render."""
        return self._engine.seed

    @property
    def parameters(self) -> Tuple[Parameter, ...]:
        """Every parameter, in ID order."""
        return _PARAMETERS

    def __getitem__(self, key: Union[str, int]) -> float:
        """A parameter's plain value, by name or ID."""
        return float(self._engine.get(find_parameter(key).id))

    def __setitem__(self, key: Union[str, int], value) -> None:
        """Sets a parameter by name or ID; a choice also by its text or index."""
        parameter = find_parameter(key)
        self._engine.set(parameter.id, plain_value(parameter, value))

    def choice(self, key: Union[str, int]) -> str:
        """A choice parameter's current text."""
        parameter = find_parameter(key)
        if parameter.kind != "choice":
            raise ValueError(f"{parameter.name!r} is not a choice parameter")
        return parameter.choices[int(self[parameter.id])]

    def load_preset(self, key: str) -> None:
        """Loads a factory preset ("Bass/Rubber Saw Bass" or a unique name) or a user preset."""
        self._engine.load_preset(key)

    def set_tuning(self, scale: Optional[Union[str, os.PathLike]] = None,
                   mapping: Optional[Union[str, os.PathLike]] = None) -> None:
        """Plays in a Scala tuning: `scale` a .scl file, `mapping` an optional .kbm file.

        Without a mapping, note 60 is the scale's degree 0 at 261.6256 Hz; with neither, the
        tuning is standard. The files' texts are kept in the state, so a pickled Synth takes its
        tuning along. A file that does not parse raises ValueError naming it and the line, and the
        tuning stays as it was.
        """
        def read(path):
            if path is None:
                return "", ""
            with open(path, "rb") as f:
                return f.read().decode("utf-8", errors="replace"), os.path.basename(os.fspath(path))

        scale_text, scale_name = read(scale)
        mapping_text, mapping_name = read(mapping)
        if scale is None and mapping is not None:
            raise ValueError("a keyboard mapping needs a scale")
        self._engine.set_tuning(scale_text, mapping_text, scale_name, mapping_name)

    @property
    def tuning(self) -> str:
        """What the tuning in use is: "12 equal steps, A4 at 440 Hz" or the scale's description."""
        return self._engine.tuning_description()

    @property
    def state(self) -> bytes:
        """The plug-in's own saved state, as a host stores it."""
        return self._engine.get_state()

    @state.setter
    def state(self, data: bytes) -> None:
        """Restores a saved state; ValueError, and no change, when the bytes are not a complete one."""
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise ValueError(f"a state is bytes, not {type(data).__name__}")
        self._engine.set_state(bytes(data))

    @property
    def midi_map(self) -> dict:
        """The MIDI map: {controller number: parameter name}, as MIDI learn in the window makes it.

        A learned controller in the MIDI of a render moves its parameter across the whole range
        (value / 127 of the normalised range; switches, choices and integers take the nearest
        step). Assigning replaces the whole map: names or IDs are accepted, an unknown one raises
        KeyError, a number that cannot be learned (bank select 0 and 32, data entry 6 and 38,
        RPN/NRPN 96 to 101, the sustain pedal 64, the channel mode messages 120 to 127) raises
        ValueError, and a refused map leaves the map as it was. The map is part of `state`.
        """
        return {cc: _display_name(_BY_ID[str(pid)]) for cc, pid in self._engine.get_midi_map().items()}

    @midi_map.setter
    def midi_map(self, mapping) -> None:
        try:
            items = list(mapping.items())
        except AttributeError:
            raise ValueError(f"a MIDI map is a dict of controller number to parameter name, not {type(mapping).__name__}") from None
        checked = {}
        for cc, key in items:
            if isinstance(cc, bool) or not isinstance(cc, int):
                raise ValueError(f"a controller number is an int from 1 to 119, not {cc!r}")
            if not 0 <= cc <= 127:
                raise ValueError(f"there is no CC {cc}: controller numbers run from 1 to 119")
            checked[cc] = find_parameter(key).id
        self._engine.set_midi_map(checked)

    def render(self, notes: Optional[Sequence[Tuple[int, int, float, float]]] = None, *,
               midi: Optional[Union[str, os.PathLike]] = None, seconds: Optional[float] = None,
               tail: float = 2.0, bpm: Optional[float] = None,
               max_seconds: float = 3600.0) -> np.ndarray:
        """Renders notes or a MIDI file; float32 samples, shape (2, n).

        notes: (note 0-127, velocity 1-127, start seconds, length seconds) tuples.
        midi: a standard MIDI file, played as `morvella-render --float` plays it.
        seconds: the length; by default the last event plus `tail`.
        bpm: the host tempo; by default the MIDI file's first tempo, else 120.
        max_seconds: the longest MIDI render allowed (an hour by default); a damaged file whose
            events lie hours apart raises ValueError, naming its last event, instead of filling memory.
        """
        if (notes is None) == (midi is None):
            raise ValueError("render takes either notes or midi")
        tail = _check_time("tail", tail)
        if seconds is not None:
            seconds = _check_time("seconds", seconds)
        if bpm is not None and not (0.0 < float(bpm) <= 999.0):
            raise ValueError(f"bpm must be above 0 and at most 999, got {bpm!r}")

        if midi is not None:
            path = os.fspath(midi)
            if not os.path.isfile(path):
                raise ValueError(f"MIDI file not found: {path}")
            max_seconds = float(max_seconds)
            if not (math.isfinite(max_seconds) and max_seconds > 0.0):
                raise ValueError(f"max_seconds must be a time above 0 seconds, got {max_seconds!r}")
            return self._engine.render_midi(path, tail, float(bpm or 0.0), seconds is not None, seconds or 0.0,
                                            max_seconds)

        checked = []
        for entry in notes:
            try:
                number, velocity, start, length = entry
            except (TypeError, ValueError):
                raise ValueError(f"a note is (note, velocity, start, length), got {entry!r}") from None
            if not (isinstance(number, (int, np.integer)) and 0 <= number <= 127):
                raise ValueError(f"a note number is a whole number from 0 to 127, got {number!r}")
            if not (isinstance(velocity, (int, np.integer)) and 1 <= velocity <= 127):
                raise ValueError(f"a velocity is a whole number from 1 to 127, got {velocity!r}")
            checked.append((int(number), int(velocity), _check_time("a note's start", start),
                            _check_time("a note's length", length)))
        if seconds is None:
            seconds = max((start + length for _, _, start, length in checked), default=0.0) + tail
        return self._engine.render_notes(checked, seconds, float(bpm or 120.0))

    def __reduce__(self):
        """Pickles as (state, rate, block size, seed), so a Synth can go to worker processes."""
        return (_restore, (self.state, self.sample_rate, self.block_size, self.seed))

    def __repr__(self) -> str:
        """The Synth's settings."""
        return f"morvella.Synth(sample_rate={self.sample_rate:g}, block_size={self.block_size}, seed={self.seed})"


def _restore(state: bytes, sample_rate: float, block_size: int, seed: int) -> Synth:
    """Unpickles a Synth."""
    synth = Synth(sample_rate, block_size, seed)
    synth.state = state
    return synth
