"""Shared fixtures of the module's tests: the bundled samples, generated pictures, the
matcher, and working folders that are removed again.

CTest runs each test file with PYTHONPATH pointing at the module's build folder and names the
matcher (HARRISSIFT_MATCH) and the samples (HARRISSIFT_DATA) in the environment."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile

import numpy
import pytest

import harrissift

SOURCE_ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = pathlib.Path(os.environ.get("HARRISSIFT_DATA", SOURCE_ROOT / "data"))
EXAMPLES = SOURCE_ROOT / "examples"
TRAINING = DATA / "training_image.bmp"
SCENE = DATA / "scene_left.bmp"


def matcher():
    """The harrissift-match program of the tree under test; skips when it is not given."""
    program = os.environ.get("HARRISSIFT_MATCH")
    if not program:
        pytest.skip("HARRISSIFT_MATCH names no matcher")
    return program


def run_matcher(*arguments):
    """harrissift-match --json with the arguments; returns the parsed document."""
    completed = subprocess.run([matcher(), "--json", *map(str, arguments)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    assert completed.returncode == 0, completed.stderr.decode()
    return json.loads(completed.stdout)


def write_pnm(path, picture):
    """Writes a uint8 H x W (P5) or H x W x 3 (P6) array as binary PGM/PPM."""
    magic = b"P5" if picture.ndim == 2 else b"P6"
    height, width = picture.shape[:2]
    with open(path, "wb") as file:
        file.write(magic + b"\n%d %d\n255\n" % (width, height))
        file.write(numpy.ascontiguousarray(picture).tobytes())


def clutter(height, width, seed):
    """A colour picture of random blocks and noise: many corners and no object."""
    rng = numpy.random.default_rng(seed)
    blocks = rng.integers(0, 256, size=(height // 8 + 1, width // 8 + 1, 3), dtype=numpy.uint8)
    picture = numpy.repeat(numpy.repeat(blocks, 8, axis=0), 8, axis=1)[:height, :width]
    noise = rng.integers(-6, 7, size=picture.shape)
    return numpy.clip(picture.astype(int) + noise, 0, 255).astype(numpy.uint8)


def generated_scenes():
    """Named scenes made from the samples: (name, uint8 array). Each poses the training
    picture differently or not at all, so the matcher's and the module's results are compared
    over found and not-found objects, colour and gray, other sizes and few matches."""
    training = harrissift.read_picture(TRAINING)
    scene = harrissift.read_picture(SCENE)
    gray = (scene.astype(numpy.uint16).sum(axis=2) // 3).astype(numpy.uint8)
    turned = clutter(700, 560, 1)
    turned[40:680, 40:520] = numpy.rot90(training)
    small = clutter(300, 400, 2)
    small[30:270, 40:360] = training[::2, ::2]
    return [
        ("turned", turned),
        ("halved", small),
        ("gray", gray),
        ("clutter", clutter(240, 320, 3)),
        ("cropped", numpy.ascontiguousarray(scene[100:400, 150:600])),
    ]


@pytest.fixture(scope="session")
def recognizer():
    """A recognizer with the default settings, trained on the bundled training picture."""
    return harrissift.Recognizer(TRAINING)


@pytest.fixture
def workdir():
    """A private folder, removed with everything in it when the test ends."""
    with tempfile.TemporaryDirectory(prefix="harrissift-test-") as folder:
        yield pathlib.Path(folder)


def run_example(name, *arguments, env=None, timeout=600):
    """Runs examples/<name> with this interpreter; returns the completed process."""
    environment = dict(os.environ)
    environment.update(env or {})
    completed = subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, arguments)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment,
                               timeout=timeout, check=False)
    assert completed.returncode == 0, completed.stderr.decode()
    return completed
