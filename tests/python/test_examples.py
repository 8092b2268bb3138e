"""The examples of examples/ run as a user runs them, and say what the module says."""

import json
import shutil

import numpy

import harrissift
from conftest import SCENE, TRAINING, generated_scenes, run_example, write_pnm


def test_recognize_draws_both_pictures_into_a_png(workdir):
    output = workdir / "matches.png"
    # matplotlib keeps its cache in a folder of the test's own.
    completed = run_example("recognize.py", TRAINING, SCENE, "--output", output,
                            env={"MPLCONFIGDIR": str(workdir / "matplotlib")})
    result = harrissift.Recognizer(TRAINING).recognize(SCENE)
    line = completed.stdout.decode()
    assert line.startswith("found yes: %d features, %d matches below the threshold, %d kept, "
                           "mean error %.3f px" % (result.features, result.matches_below_threshold,
                                                   result.matches_kept, result.mean_error))
    picture = harrissift.read_picture(output)
    assert picture.shape[:2] == (480, 1280)
    # The right half is the scene, overdrawn with lines: the two differ but not everywhere.
    scene = harrissift.read_picture(SCENE)
    changed = (picture[:, 640:, :3] != scene).any(axis=2).mean()
    assert 0.0 < changed < 1.0


def test_compare_orb_prints_both_pipelines():
    completed = run_example("compare_orb.py", TRAINING, SCENE)
    lines = completed.stdout.decode().splitlines()
    heads = [line.split(":")[0] for line in lines if not line.startswith(" ")]
    assert heads == ["harrissift", "orb"]
    result = harrissift.Recognizer(TRAINING).recognize(SCENE)
    assert lines[0] == "harrissift: features %d / %d, matches %d, kept %d" % (
        result.training_features, result.features, result.matches_below_threshold,
        result.matches_kept)
    assert sum(line.startswith("  affine: ") for line in lines) == 2


def test_batch_dask_prints_one_json_line_per_scene_in_name_order(workdir):
    folder = workdir / "scenes"
    folder.mkdir()
    shutil.copy(SCENE, folder / "a_sample.bmp")
    scenes = dict(generated_scenes())
    write_pnm(folder / "b_turned.ppm", scenes["turned"])
    write_pnm(folder / "c_clutter.ppm", scenes["clutter"])
    (folder / "d_broken.png").write_bytes(b"not a picture")
    (folder / "notes.txt").write_text("not a picture name")
    # A small cluster of two workers inside the example's process; Dask's scratch folders go
    # to the test's folder.
    completed = run_example("batch_dask.py", "--workers", "2", "--in-process", TRAINING, folder,
                            env={"TMPDIR": str(workdir)}, timeout=300)
    lines = [json.loads(line) for line in completed.stdout.decode().splitlines()]
    assert [line["scene"] for line in lines] == ["a_sample.bmp", "b_turned.ppm",
                                                 "c_clutter.ppm", "d_broken.png"]
    recognizer = harrissift.Recognizer(TRAINING)
    for line in lines[:3]:
        result = recognizer.recognize(folder / line["scene"])
        assert line["found"] == result.found
        assert line["features"] == result.features
        assert line["matches_kept"] == result.matches_kept
        if result.affine is not None:
            numpy.testing.assert_array_equal(numpy.float32(line["affine"]), result.affine)
    assert [line["found"] for line in lines[:3]] == [True, True, False]
    assert lines[3]["error"].startswith("cannot read picture")
