"""Pictures into and out of the module: read_picture, and the checks every picture argument
passes (detect, Recognizer and recognize share them)."""

import os

import numpy
import pytest

import harrissift
from conftest import SCENE, TRAINING, clutter, write_pnm


def test_samples_read_as_rgb_arrays():
    for path in (TRAINING, SCENE, str(TRAINING), os.fsencode(TRAINING)):
        picture = harrissift.read_picture(path)
        assert picture.shape == (480, 640, 3)
        assert picture.dtype == numpy.uint8
        assert picture.flags["C_CONTIGUOUS"]


@pytest.mark.parametrize("shape", [(37, 53), (37, 53, 3)], ids=["gray", "colour"])
def test_written_pixels_read_back_exactly(workdir, shape):
    picture = clutter(37, 53, 7)[..., 0] if len(shape) == 2 else clutter(37, 53, 7)
    path = workdir / "picture.pnm"
    write_pnm(path, picture)
    read = harrissift.read_picture(path)
    assert read.shape == shape
    numpy.testing.assert_array_equal(read, picture)


@pytest.mark.parametrize("channels", [1, 3], ids=["gray", "colour"])
def test_png_written_by_opencv_reads_as_opencv_reads_it(workdir, channels):
    cv2 = pytest.importorskip("cv2")
    picture = clutter(41, 67, 9)
    if channels == 1:
        picture = picture[..., 1].copy()
    path = workdir / "picture.png"
    # OpenCV writes and reads B, G, R; the module gives R, G, B.
    assert cv2.imwrite(str(path), picture if channels == 1 else picture[..., ::-1])
    read = harrissift.read_picture(path)
    numpy.testing.assert_array_equal(read, picture)
    opencv = cv2.imread(str(path), cv2.IMREAD_UNCHANGED)
    numpy.testing.assert_array_equal(read, opencv if channels == 1 else opencv[..., ::-1])


# (name, what the file holds (None: no file), the reader's reason in the message)
UNREADABLE_FILES = [
    ("missing", None, "No such file or directory"),
    ("empty", b"", "the file is empty"),
    ("not_a_picture", b"hello, this is text\n" * 10, ""),
    ("short_ppm", b"P6\n64 64\n255\n" + bytes(100), ""),
    ("folder", "folder", "not a regular file"),
]


@pytest.mark.parametrize("content,reason", [row[1:] for row in UNREADABLE_FILES],
                         ids=[row[0] for row in UNREADABLE_FILES])
def test_unreadable_file_raises_oserror_with_the_readers_reason(workdir, content, reason):
    path = workdir / "picture"
    if content == "folder":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content)
    with pytest.raises(OSError) as raised:
        harrissift.read_picture(path)
    message = str(raised.value)
    assert message.startswith("cannot read picture '%s': " % path)
    assert reason in message
    assert len(message) > len("cannot read picture '%s': " % path)
    # A file name in place of a picture array is read the same way.
    with pytest.raises(OSError):
        harrissift.detect(path)


def test_file_name_of_a_wrong_type_is_refused():
    with pytest.raises(TypeError):
        harrissift.read_picture(5)
    with pytest.raises(ValueError, match="NUL"):
        harrissift.read_picture("a\0b")


# (name, argument, exception, words of the message). The last two hold no memory of their
# size: a broadcast view is as large as it says without its pixels.
BAD_PICTURES = [
    ("list", [[1, 2], [3, 4]], TypeError, "numpy array"),
    ("float64", numpy.zeros((8, 8)), TypeError, "uint8"),
    ("bool", numpy.zeros((8, 8), dtype=bool), TypeError, "uint8"),
    ("int16", numpy.zeros((8, 8, 3), dtype=numpy.int16), TypeError, "uint8"),
    ("one_dimension", numpy.zeros(8, dtype=numpy.uint8), ValueError, "H x W"),
    ("four_dimensions", numpy.zeros((2, 8, 8, 3), dtype=numpy.uint8), ValueError, "H x W"),
    ("four_channels", numpy.zeros((8, 8, 4), dtype=numpy.uint8), ValueError, "4 channels"),
    ("two_channels", numpy.zeros((8, 8, 2), dtype=numpy.uint8), ValueError, "H x W x 3"),
    ("empty_rows", numpy.zeros((0, 8), dtype=numpy.uint8), ValueError, "empty"),
    ("empty_columns", numpy.zeros((8, 0, 3), dtype=numpy.uint8), ValueError, "empty"),
    ("side_too_long", numpy.broadcast_to(numpy.uint8(0), (1, 40000)), ValueError, "too large"),
    ("too_many_pixels", numpy.broadcast_to(numpy.uint8(0), (8193, 8193, 3)), ValueError,
     "too large"),
]


@pytest.mark.parametrize("picture,error,words", [row[1:] for row in BAD_PICTURES],
                         ids=[row[0] for row in BAD_PICTURES])
def test_bad_picture_raises(recognizer, picture, error, words):
    for call in (harrissift.detect, harrissift.Recognizer, recognizer.recognize):
        with pytest.raises(error, match=words):
            call(picture)


def test_views_of_any_layout_are_copied():
    scene = harrissift.read_picture(SCENE)
    reference = harrissift.detect(numpy.ascontiguousarray(scene[::2, 1::2]))
    view = harrissift.detect(scene[::2, 1::2])
    numpy.testing.assert_array_equal(view.descriptors, reference.descriptors)
    # Reversed channels with bgr=True are the RGB picture itself; the caller's array is
    # never written.
    before = scene.copy()
    bgr = harrissift.detect(scene[..., ::-1], bgr=True)
    numpy.testing.assert_array_equal(bgr.points, harrissift.detect(scene).points)
    numpy.testing.assert_array_equal(scene, before)
