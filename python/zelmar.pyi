"""Type stubs of the zelmar module (python/zelmar_module.cpp)."""
from typing import Any, ClassVar, Dict, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

class Error(RuntimeError):
    """A failed run: args are (message, status), status being the program's exit code."""

Preset = Union[str, Sequence[str], "Settings", None]

class Settings:
    FIELDS: ClassVar[Tuple[str, ...]]
    def __init__(self, preset: Union[str, Sequence[str], None] = ..., **fields: float) -> None: ...
    @staticmethod
    def from_command_line(words: Union[str, Sequence[str]]) -> "Settings": ...
    def __getitem__(self, name: str) -> Optional[float]: ...
    def __setitem__(self, name: str, value: float) -> None: ...
    @property
    def summary(self) -> str: ...
    def fields(self) -> Dict[str, Optional[float]]: ...

def process(
    audio: npt.NDArray[Any],
    sample_rate: int,
    *,
    preset: Preset = ...,
    loudness: Optional[float] = ...,
    true_peak: Optional[float] = ...,
    **fields: float,
) -> npt.NDArray[Any]: ...
def process_file(
    input_path: str,
    output_path: str,
    *,
    preset: Preset = ...,
    loudness: Optional[float] = ...,
    true_peak: Optional[float] = ...,
    report: Optional[str] = ...,
    **fields: float,
) -> None: ...
def measure(audio: npt.NDArray[Any], sample_rate: int) -> Dict[str, Optional[float]]: ...
def survey(
    audio: npt.NDArray[np.int16], *, preset: Preset = ..., **fields: float
) -> npt.NDArray[np.float32]: ...

class Processor:
    def __init__(
        self,
        preset: Preset = ...,
        *,
        curve: Optional[npt.NDArray[np.float32]] = ...,
        **fields: float,
    ) -> None: ...
    @property
    def latency(self) -> int: ...
    def process(self, block: npt.NDArray[np.int16]) -> npt.NDArray[np.float32]: ...
    def finish(self) -> npt.NDArray[np.float32]: ...

class FloatStream:
    def __init__(
        self,
        sample_rate: int,
        channels: int,
        preset: Preset = ...,
        *,
        max_frames: int = ...,
        **fields: float,
    ) -> None: ...
    @property
    def latency(self) -> int: ...
    def process(self, block: npt.NDArray[np.float32]) -> npt.NDArray[np.float32]: ...
    def set_settings(self, preset: Preset = ..., **fields: float) -> None: ...
    def learn(self, on: bool) -> None: ...
    @property
    def curve(self) -> Optional[npt.NDArray[np.float32]]: ...
    @curve.setter
    def curve(self, curve: npt.NDArray[np.float32]) -> None: ...
    def reset(self) -> None: ...
