"""Type stub of the zova_encoder_py extension module, so that editors complete
its names and arguments. Every public name of the module is listed here."""
from types import TracebackType
from typing import Any, Callable, Dict, List, Literal, Optional, Sequence, Tuple, Type, Union, overload

import numpy as np
import numpy.typing as npt

_View = Literal["front", "back", "left", "right", "top", "bottom"]
_Colour = Tuple[int, int, int]

class ZOVAframe:
    """A sparse voxel frame of 8x8x8 bricks of RGBA voxels."""

    def __init__(self, width: int, height: int, depth: int) -> None:
        """Create a new Frame with specified dimensions"""
    def clone(self) -> ZOVAframe:
        """Create a clone of this frame"""
    def save(self, path: str) -> None:
        """Save frame to file"""
    def save_to_nvdb(self, path: str) -> None:
        """Save frame to a NanoVDB file"""
    def get_voxel(self, x: int, y: int, z: int) -> Optional[_Colour]:
        """Get voxel color at specified coordinates. Returns None if voxel is empty."""
    def set_voxel(self, x: int, y: int, z: int, voxel: Optional[Sequence[int]]) -> None:
        """Set voxel color at specified coordinates. Use None to clear voxel."""
    def resampled(
        self, width: int, height: int, depth: int, alphaCutoff: float = 0.25
    ) -> ZOVAframe:
        """Create a resampled version of this frame"""
    def remove_occluded(self) -> None:
        """Remove occluded voxels"""
    def remove_orphaned(self) -> None:
        """Remove orphaned voxels"""
    def add(self, src: ZOVAframe, x: int = 0, y: int = 0, z: int = 0) -> None:
        """Add another frame to this frame at specified offset"""
    def subtract(self, src: ZOVAframe, x: int = 0, y: int = 0, z: int = 0) -> None:
        """Subtract another frame from this frame at specified offset"""
    def clip(self, xMin: int, yMin: int, zMin: int, xMax: int, yMax: int, zMax: int) -> None:
        """Clip frame to specified bounds"""
    @property
    def width(self) -> int:
        """Width in voxels"""
    @property
    def height(self) -> int:
        """Height in voxels"""
    @property
    def depth(self) -> int:
        """Depth in voxels"""
    @property
    def num_bricks(self) -> int:
        """Number of stored 8x8x8 bricks"""
    @property
    def num_voxels(self) -> int:
        """Number of filled voxels"""
    def to_numpy(self, dtype: npt.DTypeLike = np.uint8, axes: str = "xyz") -> np.ndarray:
        """RGBA array of shape (X, Y, Z, 4) in the order `axes` names; uint8 or float32."""
    def to_points(self) -> Tuple[npt.NDArray[np.int32], npt.NDArray[np.uint8]]:
        """(coords (N, 3) x, y, z, colors (N, 4) RGBA) of every filled voxel, in map order."""
    def render(self, view: _View = "front", flat: bool = False) -> npt.NDArray[np.uint8]:
        """A uint8 (H, W, 4) RGBA picture of the frame seen from one side."""

class ZOVAencoder:
    """Writes a ZOVA video file frame by frame, with optional PCM audio."""

    # threads: how many threads encode each frame, the calling one included;
    # 1 starts none, 0 is the library's default (one per core). The file does
    # not depend on it.

    @overload
    def __init__(
        self,
        width: int,
        height: int,
        depth: int,
        framerate: float,
        audioParams: Optional[Tuple[int, int, int]],
        gopSize: int,
        motionVectors: Literal["off", "fast", "full"],
        vqRangeCutoff: float,
        vqMaxCentroids: int,
        outputPath: str,
        *,
        threads: int = 0,
    ) -> None: ...
    @overload
    def __init__(
        self,
        width: int,
        height: int,
        depth: int,
        framerate: float,
        audioParams: Optional[Tuple[int, int, int]] = None,
        gopSize: int = 30,
        motionVectors: Literal["off", "fast", "full"] = "fast",
        vqRangeCutoff: float = 0.05,
        vqMaxCentroids: int = 255,
        *,
        outputPath: str,
        threads: int = 0,
    ) -> None:
        """Create a new ZOVAencoder instance"""
    def encode(self, frame: ZOVAframe) -> None:
        """Encode an ZOVAframe"""
    def accept_audio_frames(self, buf: npt.ArrayLike) -> None:
        """Insert audio frames if applicable with a contiguous numpy array of bytes"""
    def finish(self) -> None:
        """Finish encoding and close the output file"""

class ZOVAdecoderIterator:
    """Every frame of a ZOVAdecoder, in order."""

    def __iter__(self) -> ZOVAdecoderIterator: ...
    def __next__(self) -> ZOVAframe: ...

class ZOVAdecoder:
    """Reads the frames and audio of a ZOVA file."""

    def __init__(self, path: str, *, threads: int = 0) -> None:
        """Open a ZOVA file (version 1.1 or 1.0) for reading; threads: how many threads decode
        (the caller's included), 0 for the default"""
    @property
    def version(self) -> str:
        """The file's format version as stored, e.g. 1.1.0.3"""
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def depth(self) -> int: ...
    @property
    def framerate(self) -> float: ...
    @property
    def frame_count(self) -> int: ...
    @property
    def has_audio(self) -> bool: ...
    @property
    def audio_params(self) -> dict[str, int]:
        """sampleRate, numChannels and bitDepth; empty without audio"""
    @property
    def encoding_params(self) -> dict[str, Union[int, float, str]]:
        """gopSize, vqRangeCutoff, vqMaxCentroids and motionVectors"""
    def __len__(self) -> int: ...
    def decode(self, i: int) -> ZOVAframe:
        """Frame i (negative counts from the end) as a new frame of the caller's own."""
    def __iter__(self) -> ZOVAdecoderIterator: ...
    def read_audio(self) -> npt.NDArray[np.float32]:
        """The whole audio track as float32 (frames, channels)."""
    def read_audio_raw(self) -> bytes:
        """The whole audio track as its stored bytes."""
    def close(self) -> None: ...
    def __enter__(self) -> ZOVAdecoder: ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None: ...

def frame_load(path: str) -> ZOVAframe:
    """Load frame from file"""

def frame_from_numpy(
    array: npt.ArrayLike, lrAxis: str = "x", udAxis: str = "y", fbAxis: str = "z"
) -> ZOVAframe:
    """Create frame from numpy array (float32 or uint8)"""

def frame_from_nvdb(
    path: str,
    xMin: int,
    yMin: int,
    zMin: int,
    xMax: int,
    yMax: int,
    zMax: int,
    lrAxis: str = "x",
    udAxis: str = "y",
    fbAxis: str = "z",
) -> ZOVAframe:
    """Create frame from NVDB file. The box is given in grid coordinates, per grid axis: the grid
    axis named by lrAxis becomes the frame's x, udAxis its y and fbAxis its z, and each brings its
    own extent and lower bound, so the box's lower corner is frame voxel (0, 0, 0). Extents are cut
    down to whole bricks of 8."""

def frame_from_points(
    coords: npt.ArrayLike, colors: npt.NDArray[np.uint8], width: int, height: int, depth: int
) -> ZOVAframe:
    """Create a frame from int coords (N, 3) and uint8 colors (N, 4), the inverse of to_points."""

# Called after each frame with (frames done, frames in all); raising cancels
# the tool, whose output is then abandoned, and the exception propagates.
Progress = Optional[Callable[[int, int], object]]

# threads= of the tools: how many threads work, the calling one included; 1
# starts none, 0 is the library's default (one per core). The outputs do not
# depend on it.

def concat(
    paths: List[str], outPath: str, *, progress: Progress = None, threads: int = 0
) -> None:
    """Concatenates multiple ZOVA files togethers"""

def split(
    path: str,
    splitLength: float,
    outDir: str,
    *,
    progress: Progress = None,
    threads: int = 0,
) -> int:
    """Splits an ZOVA file into multiple files of the specified duration"""

def upgrade(path: str, outPath: str, *, progress: Progress = None, threads: int = 0) -> None:
    """Upgrades an ZOVA file from the previous version to the current one"""

# In transcode and resample outPath has no default although parameters before
# it do: pass it by keyword, or positionally after all the others.
def transcode(
    path: str,
    gopSize: int = 30,
    motionVectors: Literal["off", "fast", "full"] = "fast",
    vqRangeCutoff: float = 0.05,
    vqMaxCentroids: int = 255,
    *,
    outPath: str,
    progress: Progress = None,
    threads: int = 0,
) -> None:
    """Transcodes an ZOVA file using new encoding parameters"""

def resample(
    path: str,
    width: int,
    height: int,
    depth: int,
    alphaCutoff: float = 0.25,
    *,
    outPath: str,
    progress: Progress = None,
    threads: int = 0,
) -> None:
    """Resizes an ZOVA file to the given dimensions"""

def get_metadata(path: str) -> Dict[str, Any]:
    """Returns the metadata of an ZOVA file as a dictionary"""

def dump(path: str, outDir: str, *, progress: Progress = None, threads: int = 0) -> None:
    """Dump each frame of an ZOVA file to an output directory using ZOVAframe.save()"""

class ZOVAError(RuntimeError):
    """A library call failed. str() names the status; .status is its number and .lines the lines
    the call logged, innermost cause first (also shown as notes in tracebacks)."""

    status: int
    lines: List[str]

def set_log_handler(handler: Optional[Callable[[str, str], object]]) -> None:
    """Route the library's log lines to handler(level, line), level "error" or "warning", instead
    of printing them; None restores printing. Each call's lines arrive when it ends, innermost
    cause first."""
