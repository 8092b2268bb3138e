"""HarrisSIFT: feature-based planar object recognition on numpy arrays (type stub)."""

import os
from typing import Dict, Optional, Tuple, Union

import numpy
import numpy.typing

PathName = Union[str, bytes, os.PathLike]
Picture = Union[numpy.typing.NDArray[numpy.uint8], PathName]

def read_picture(path: PathName) -> numpy.typing.NDArray[numpy.uint8]:
    """Reads a picture file into a uint8 array, H x W x 3 (RGB) or H x W (gray)."""

class Features:
    """The features of one picture (made by detect())."""

    points: numpy.typing.NDArray[numpy.float32]
    scales: numpy.typing.NDArray[numpy.float32]
    angles: numpy.typing.NDArray[numpy.float32]
    descriptors: numpy.typing.NDArray[numpy.float32]
    def __len__(self) -> int: ...

def detect(
    picture: Picture, quality: float = 0.01, *, bgr: bool = False, threads: Optional[int] = None
) -> Features:
    """The HarrisSIFT features of one picture at the Harris quality threshold."""

class KdTree:
    """The recognition's kd-tree over any (N, D) float32 rows."""

    def __init__(self, descriptors: numpy.typing.NDArray[numpy.float32]) -> None: ...
    def query(
        self,
        queries: numpy.typing.NDArray[numpy.float32],
        leaves: int = 70,
        *,
        threads: Optional[int] = None,
    ) -> Tuple[numpy.typing.NDArray[numpy.int64], numpy.typing.NDArray[numpy.float32]]:
        """Nearest row index (int64) and squared distance (float32) per query; leaves=0 exact."""
    @property
    def size(self) -> int: ...
    @property
    def dimension(self) -> int: ...
    def __len__(self) -> int: ...

class Result:
    """What Recognizer.recognize() found in one scene."""

    found: bool
    affine: Optional[numpy.typing.NDArray[numpy.float32]]
    homography: Optional[numpy.typing.NDArray[numpy.float32]]
    mean_error: Optional[float]
    matches: numpy.typing.NDArray[numpy.float32]
    features: int
    training_features: int
    matches_below_threshold: int
    matches_kept: int
    times: Dict[str, Optional[float]]
    messages: Tuple[str, ...]
    width: int
    height: int

class Recognizer:
    """Trained once on a picture; recognize() finds it in scenes."""

    def __init__(
        self,
        training: Picture,
        *,
        quality: float = 0.01,
        training_quality: float = 0.01,
        matching: float = 0.5,
        leaves: int = 70,
        ransac: bool = True,
        hypotheses: int = 500,
        max_error: float = 5.0,
        min_matches: int = 12,
        ratio: float = 0.0,
        model: str = "affine",
        adaptive: bool = False,
        views: bool = False,
        guided: bool = False,
        threads: Optional[int] = None,
        bgr: bool = False,
        preset: Optional[str] = None,
    ) -> None: ...
    def recognize(self, scene: Picture, *, bgr: Optional[bool] = None) -> Result:
        """One recognition pass over scene."""
    @property
    def settings(self) -> Dict[str, object]: ...
    @staticmethod
    def default_settings() -> Dict[str, object]: ...
    @property
    def training_features(self) -> int: ...
    @property
    def training_size(self) -> Tuple[int, int]: ...
