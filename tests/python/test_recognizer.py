"""Recognizer: the same numbers as harrissift-match --json, its keywords, and how its calls
behave towards Python (the GIL, threads, docstrings)."""

import ast
import pathlib
import pydoc
import sys
import tempfile
import threading
import time

import numpy
import pytest

import harrissift
from conftest import SCENE, TRAINING, generated_scenes, run_matcher, write_pnm

AFFINE_NAMES = ("a11", "a12", "a13", "a21", "a22", "a23")


def assert_same_as_matcher(scene_json, result):
    """Every number of one scene of the matcher's document against a Result."""
    assert result.features == scene_json["features"]
    assert result.matches_below_threshold == scene_json["matches_below_threshold"]
    assert result.matches_kept == scene_json["matches_kept"]
    assert result.found == scene_json["found"]
    assert (result.width, result.height) == (scene_json["width"], scene_json["height"])
    affine = scene_json["affine_training_to_scene"]
    if affine is None:
        assert result.affine is None and result.mean_error is None
    else:
        # The document prints each float in its shortest form, which reads back as that float.
        expected = numpy.array([affine[name] for name in AFFINE_NAMES], dtype=numpy.float32)
        numpy.testing.assert_array_equal(result.affine.ravel(), expected)
        assert result.mean_error == scene_json["mean_reprojection_error_px"]
    homography = scene_json.get("homography_training_to_scene")
    if homography is None:
        assert result.homography is None
    else:
        expected = numpy.array([homography["h%d%d" % (r, c)] for r in (1, 2, 3) for c in (1, 2, 3)],
                               dtype=numpy.float32)
        numpy.testing.assert_array_equal(result.homography.ravel(), expected)
    expected = numpy.array([[m["training"]["x"], m["training"]["y"], m["scene"]["x"],
                             m["scene"]["y"]] for m in scene_json["matches"]],
                           dtype=numpy.float32).reshape(-1, 4)
    numpy.testing.assert_array_equal(result.matches, expected)


@pytest.fixture(scope="module")
def scene_files():
    """The sample scene and the generated ones as files (PPM, PGM for gray), removed after
    the module's tests."""
    with tempfile.TemporaryDirectory(prefix="harrissift-test-") as folder:
        files = [("sample", SCENE)]
        for name, picture in generated_scenes():
            path = pathlib.Path(folder) / (name + (".pgm" if picture.ndim == 2 else ".ppm"))
            write_pnm(path, picture)
            files.append((name, path))
        yield files


# (name, matcher options, Recognizer keywords)
SETTINGS = [
    ("defaults", [], {}),
    ("other_settings",
     ["--quality", "0.02", "--training-quality", "0.015", "--matching", "0.3", "--leaves", "0",
      "--hypotheses", "120", "--max-error", "3.5", "--min-matches", "12"],
     dict(quality=0.02, training_quality=0.015, matching=0.3, leaves=0, hypotheses=120,
          max_error=3.5, min_matches=12)),
    ("no_ransac", ["--no-ransac", "--leaves", "20"], dict(ransac=False, leaves=20)),
    ("beyond_the_demo", ["--model", "homography", "--ratio", "0.8", "--views", "--adaptive"],
     dict(model="homography", ratio=0.8, views=True, adaptive=True)),
    ("guided", ["--guided", "--ratio", "0.8"], dict(guided=True, ratio=0.8)),
    ("preset", ["--preset", "accurate", "--hypotheses", "300"],
     dict(preset="accurate", hypotheses=300)),
]


@pytest.mark.parametrize("options,keywords", [row[1:] for row in SETTINGS],
                         ids=[row[0] for row in SETTINGS])
@pytest.mark.parametrize("matcher_threads,module_threads", [(1, 4), (4, 1)],
                         ids=["matcher_1_module_4", "matcher_4_module_1"])
def test_results_equal_the_matchers(scene_files, options, keywords, matcher_threads,
                                    module_threads):
    document = run_matcher("--threads", matcher_threads, *options, TRAINING,
                           *[path for _, path in scene_files])
    recognizer = harrissift.Recognizer(harrissift.read_picture(TRAINING), threads=module_threads,
                                       **keywords)
    assert recognizer.training_features == document["training"]["features"]
    assert recognizer.training_size == (document["training"]["width"],
                                        document["training"]["height"])
    verdicts = []
    for (name, path), scene_json in zip(scene_files, document["scenes"]):
        result = recognizer.recognize(harrissift.read_picture(path))
        assert_same_as_matcher(scene_json, result)
        assert result.training_features == recognizer.training_features
        verdicts.append((name, result.found))
    if not keywords:
        # The comparison covers both verdicts.
        assert dict(verdicts) == {"sample": True, "turned": True, "halved": True, "gray": True,
                                  "clutter": False, "cropped": True}


def test_detect_gives_the_features_the_pass_uses(scene_files):
    document = run_matcher("--threads", 2, TRAINING, *[path for _, path in scene_files])
    assert len(harrissift.detect(TRAINING)) == document["training"]["features"]
    for (_, path), scene_json in zip(scene_files, document["scenes"]):
        assert len(harrissift.detect(path)) == scene_json["features"]


def test_result_attributes(recognizer):
    result = recognizer.recognize(SCENE)
    assert result.found is True
    assert result.affine.shape == (2, 3) and result.affine.dtype == numpy.float32
    assert result.matches.shape == (result.matches_kept, 4)
    assert result.matches.dtype == numpy.float32
    assert result.matches_kept <= result.matches_below_threshold <= result.features
    assert set(result.times) == {"conversion", "features", "matching", "crosses_and_matches",
                                 "ransac", "match_lines", "affine_fit", "total"}
    assert all(value >= 0.0 for value in result.times.values())
    assert result.messages == ()
    # A picture given as its file name is the same picture.
    again = recognizer.recognize(harrissift.read_picture(SCENE))
    numpy.testing.assert_array_equal(again.matches, result.matches)


def test_few_matches_leave_no_affine_map_and_keep_the_message():
    flat = numpy.full((120, 160), 128, dtype=numpy.uint8)
    flat[40:80, 60:100] = 255
    result = harrissift.Recognizer(TRAINING).recognize(flat)
    assert result.found is False
    if result.matches_below_threshold < 3:
        assert result.affine is None and result.mean_error is None
        assert any("at least 3 match candidates" in line for line in result.messages)


def test_colour_order_by_bgr():
    training = harrissift.read_picture(TRAINING)
    scene = harrissift.read_picture(SCENE)
    reference = harrissift.Recognizer(training).recognize(scene)
    bgr = harrissift.Recognizer(training[..., ::-1], bgr=True)
    for result in (bgr.recognize(scene[..., ::-1]),
                   bgr.recognize(scene, bgr=False),
                   harrissift.Recognizer(training).recognize(scene[..., ::-1], bgr=True)):
        numpy.testing.assert_array_equal(result.matches, reference.matches)
        numpy.testing.assert_array_equal(result.affine, reference.affine)


def test_training_picture_without_features_raises():
    with pytest.raises(ValueError, match="no features"):
        harrissift.Recognizer(numpy.full((64, 64, 3), 90, dtype=numpy.uint8))


# (name, keyword, value, exception)
BAD_KEYWORDS = [
    ("quality_above_one", "quality", 1.01, ValueError),
    ("quality_nan", "quality", float("nan"), ValueError),
    ("training_quality_negative", "training_quality", -0.5, ValueError),
    ("matching_negative", "matching", -1.0, ValueError),
    ("matching_infinite", "matching", float("inf"), ValueError),
    ("matching_text", "matching", "0.5", TypeError),
    ("leaves_negative", "leaves", -1, ValueError),
    ("leaves_float", "leaves", 7.0, TypeError),
    ("leaves_too_large", "leaves", 2**40, ValueError),
    ("ransac_number", "ransac", 1, TypeError),
    ("hypotheses_zero", "hypotheses", 0, ValueError),
    ("max_error_zero", "max_error", 0.0, ValueError),
    ("min_matches_three", "min_matches", 3, ValueError),
    ("threads_zero", "threads", 0, ValueError),
    ("threads_bool", "threads", True, TypeError),
    ("bgr_text", "bgr", "yes", TypeError),
    ("ratio_above_one", "ratio", 1.5, ValueError),
    ("model_unknown", "model", "projective", ValueError),
    ("views_number", "views", 1, TypeError),
    ("preset_unknown", "preset", "fastest", ValueError),
]


@pytest.mark.parametrize("keyword,value,error", [row[1:] for row in BAD_KEYWORDS],
                         ids=[row[0] for row in BAD_KEYWORDS])
def test_bad_keyword_value_raises(keyword, value, error):
    with pytest.raises(error, match=keyword):
        harrissift.Recognizer(TRAINING, **{keyword: value})


def test_unknown_keyword_raises():
    with pytest.raises(TypeError, match="unexpected keyword argument 'qualty'"):
        harrissift.Recognizer(TRAINING, qualty=0.02)


def test_keywords_of_numpy_types_are_taken():
    recognizer = harrissift.Recognizer(TRAINING, quality=numpy.float32(0.02),
                                       leaves=numpy.int64(30), ransac=numpy.bool_(True))
    assert recognizer.settings["quality"] == 0.02
    assert recognizer.settings["leaves"] == 30


def test_stub_lists_every_keyword_with_its_default():
    stub = pathlib.Path(harrissift.__file__).with_name("harrissift.pyi")
    tree = ast.parse(stub.read_text())
    recognizer = next(node for node in tree.body
                      if isinstance(node, ast.ClassDef) and node.name == "Recognizer")
    init = next(node for node in recognizer.body
                if isinstance(node, ast.FunctionDef) and node.name == "__init__")
    stubbed = {argument.arg: ast.literal_eval(default) for argument, default in
               zip(init.args.kwonlyargs, init.args.kw_defaults)}
    assert stubbed == harrissift.Recognizer.default_settings()
    assert list(stubbed) == list(harrissift.Recognizer.default_settings())


def test_help_describes_every_public_name():
    text = pydoc.render_doc(harrissift, renderer=pydoc.plaintext)
    signature = ", ".join("%s=%r" % item for item in harrissift.Recognizer.default_settings().items())
    for name in ("read_picture", "detect", "KdTree", "query", "Recognizer", "recognize",
                 "Features", "Result", "Recognizer(training, " + signature + ")"):
        assert name in text, name
    for item in (harrissift, harrissift.read_picture, harrissift.detect, harrissift.KdTree,
                 harrissift.KdTree.query, harrissift.Recognizer, harrissift.Recognizer.recognize,
                 harrissift.Features, harrissift.Result):
        assert item.__doc__ and len(item.__doc__) > 40, item


@pytest.fixture
def no_forced_switches():
    """Python hands the GIL to another thread only when the running one lets it go."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    yield
    sys.setswitchinterval(interval)


def calls(recognizer):
    scene = harrissift.read_picture(SCENE)
    descriptors = harrissift.detect(scene).descriptors
    tree = harrissift.KdTree(descriptors)
    return [
        ("read_picture", lambda: harrissift.read_picture(SCENE)),
        ("detect", lambda: harrissift.detect(scene)),
        ("Recognizer", lambda: harrissift.Recognizer(scene)),
        ("recognize", lambda: recognizer.recognize(scene)),
        ("query", lambda: tree.query(descriptors, leaves=0)),
    ]


def observed_inside(call):
    """Whether another thread ran while this one was inside call. The other thread is woken
    just before the call and waits for the GIL; with no forced switches it can only run (and
    see the flag up) when the call lets the GIL go, and then only if the system schedules it
    before the call ends."""
    inside = []
    seen = []
    woken = threading.Event()
    observer = threading.Thread(target=lambda: (woken.wait(), seen.append(bool(inside))))
    observer.start()
    inside.append(True)
    woken.set()
    call()
    inside.clear()
    observer.join()
    return seen == [True]


# A call that holds the GIL is never observed; one that lets it go is, once the system
# schedules the observing thread during the call. On a loaded machine (a low priority, every
# processor busy) that can take many tries, so the tries go on for up to this many seconds.
GIL_SECONDS = 120


def observed_in_some_try(call):
    deadline = time.monotonic() + GIL_SECONDS
    while True:
        if observed_inside(call):
            return True
        if time.monotonic() > deadline:
            return False


def test_calls_release_the_gil_while_they_compute(recognizer, no_forced_switches):
    for name, call in calls(recognizer):
        assert observed_in_some_try(call), name


def test_calls_from_several_threads_give_the_serial_results(recognizer):
    scene = harrissift.read_picture(SCENE)
    reference = recognizer.recognize(scene)
    results = [None] * 4

    def work(k):
        results[k] = recognizer.recognize(scene)

    workers = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for result in results:
        numpy.testing.assert_array_equal(result.matches, reference.matches)
        numpy.testing.assert_array_equal(result.affine, reference.affine)
