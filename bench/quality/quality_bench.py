#!/usr/bin/env python3
"""Recognition quality on the scenes of tools/quality/make_scenes.py.

For every configuration of harrissift-match (the defaults and each preset, or settings given
with --config) and, with --opencv, for OpenCV's ORB and SIFT pipelines as a reference, prints
per scene class and overall:

  success  scenes with the object where the object is found and the fitted map puts every
           poster corner within 5 pixels of where the true homography puts it
  correct  of the scenes whose fit is that close, the share the verdict calls found (recall
           of correct fits)
  false    scenes found whose fit is not correct, the negative scenes among them
  ms       wall time per scene, training included once per configuration

    quality_bench.py --match BUILD/app/match/harrissift-match --scenes FOLDER [--opencv]
                     [--config NAME='OPTIONS'] [--threads N] [--json FILE]
    quality_bench.py --match ... --make-scenes N ...

With --make-scenes N the scenes (N per class) are made by tools/quality/make_scenes.py into a
temporary folder, which is removed afterwards.

The OpenCV pipelines detect 1000 ORB features (Hamming distance) or SIFT features (L2),
keep the nearest of two neighbours when it is below 0.8 times the second (the ratio test),
and fit a homography with RANSAC at 5 pixels; they count as found with at least 15 inliers
and a map that keeps the picture's orientation (positive determinant of its linear part).
"""

import argparse
import json
import math
import os
import shlex
import subprocess
import sys
import tempfile
import time

SUCCESS_PIXELS = 5.0
OPENCV_RATIO = 0.8
OPENCV_MIN_INLIERS = 15
DEFAULT_CONFIGS = {"defaults": []}


def corners(poster):
    x0, y0, x1, y1 = poster
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def project(h, point):
    x, y = point
    w = h[6] * x + h[7] * y + h[8]
    if not w > 1e-12:
        return None
    return ((h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w)


def corner_error(estimate, truth, poster):
    """Largest distance between the corners mapped by the two maps, infinity when undefined."""
    worst = 0.0
    for c in corners(poster):
        a, b = project(estimate, c), project(truth, c)
        if a is None or b is None:
            return math.inf
        worst = max(worst, math.hypot(a[0] - b[0], a[1] - b[1]))
    return worst


def run_matcher(match, training, folder, scenes, options, threads):
    command = [match, "--json"] + options
    if threads:
        command += ["--threads", str(threads)]
    command += [training] + [os.path.join(folder, s["file"]) for s in scenes]
    started = time.perf_counter()
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    elapsed = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"error: {shlex.join(command[:6])} ... exited {done.returncode}: "
                 f"{done.stderr.strip()}")
    results = []
    for scene in json.loads(done.stdout)["scenes"]:
        h = scene.get("homography_training_to_scene")
        if h:
            estimate = [h[k] for k in ("h11", "h12", "h13", "h21", "h22", "h23", "h31", "h32",
                                       "h33")]
        elif scene.get("affine_training_to_scene"):
            a = scene["affine_training_to_scene"]
            estimate = [a["a11"], a["a12"], a["a13"], a["a21"], a["a22"], a["a23"], 0, 0, 1]
        else:
            estimate = None
        results.append({"found": bool(scene["found"]), "estimate": estimate,
                        "kept": scene.get("matches_kept", 0)})
    return results, elapsed


def run_opencv(kind, training_path, folder, scenes):
    import cv2
    import numpy as np

    if kind == "orb":
        detector, norm = cv2.ORB_create(nfeatures=1000), cv2.NORM_HAMMING
    else:
        detector, norm = cv2.SIFT_create(), cv2.NORM_L2
    started = time.perf_counter()
    training = cv2.imread(training_path, cv2.IMREAD_GRAYSCALE)
    train_points, train_descriptors = detector.detectAndCompute(training, None)
    matcher = cv2.BFMatcher(norm)
    results = []
    for scene in scenes:
        picture = cv2.imread(os.path.join(folder, scene["file"]), cv2.IMREAD_GRAYSCALE)
        points, descriptors = detector.detectAndCompute(picture, None)
        estimate, found = None, False
        if descriptors is not None and len(points) >= 2:
            pairs = matcher.knnMatch(train_descriptors, descriptors, k=2)
            good = [p[0] for p in pairs if len(p) == 2 and p[0].distance < OPENCV_RATIO * p[1].distance]
            if len(good) >= 4:
                source = np.float32([train_points[m.queryIdx].pt for m in good])
                target = np.float32([points[m.trainIdx].pt for m in good])
                h, mask = cv2.findHomography(source, target, cv2.RANSAC, SUCCESS_PIXELS)
                if h is not None:
                    estimate = [float(v) for v in (h / h[2, 2]).ravel()]
                    keeps_orientation = h[0, 0] * h[1, 1] - h[0, 1] * h[1, 0] > 0
                    found = bool(int(mask.sum()) >= OPENCV_MIN_INLIERS and keeps_orientation)
        results.append({"found": found, "estimate": estimate})
    return results, time.perf_counter() - started


def summarise(name, scenes, results, elapsed, poster):
    classes = {}
    for scene, result in zip(scenes, results):
        row = classes.setdefault(scene["class"], {"scenes": 0, "success": 0, "correct": 0,
                                                   "correct_found": 0, "false": 0,
                                                   "object": scene["object"]})
        row["scenes"] += 1
        correct = (scene["object"] and result["estimate"] is not None and
                   corner_error(result["estimate"], scene["homography"], poster) <= SUCCESS_PIXELS)
        if correct:
            row["correct"] += 1
            row["correct_found"] += result["found"]
        if result["found"]:
            if correct:
                row["success"] += 1
            else:
                row["false"] += 1
    counts = ("scenes", "success", "correct", "correct_found", "false")
    total = {k: sum(row[k] for row in classes.values()) for k in counts}
    positives = sum(1 for s in scenes if s["object"])
    negatives = [s["class"] for s in scenes if not s["object"]]
    return {"name": name, "classes": classes, "total": total, "positives": positives,
            "negative_found": sum(classes[c]["false"] for c in set(negatives)),
            "ms_per_scene": 1000.0 * elapsed / len(scenes)}


def percent(a, b):
    return f"{100.0 * a / b:5.1f} %" if b else "    -  "


def kept_counts(name, scenes, results, poster):
    """With the matcher run at --min-matches 4, found means a plausible pose within the error
    bound: the most matches such a fit kept on an object-free scene, and the fewest a correct
    fit kept on a scene with the object (the two sides of the --min-matches threshold)."""
    chance = [r["kept"] for s, r in zip(scenes, results) if not s["object"] and r["found"]]
    correct = sorted(r["kept"] for s, r in zip(scenes, results)
                     if s["object"] and r["estimate"] is not None and
                     corner_error(r["estimate"], s["homography"], poster) <= SUCCESS_PIXELS)
    print(f"{name}: most kept by a plausible chance fit: {max(chance) if chance else 0} "
          f"({len(chance)} of {sum(1 for s in scenes if not s['object'])} object-free scenes); "
          f"fewest kept by a correct fit: {correct[:3]} of {len(correct)}")


def print_table(summaries):
    classes = list(summaries[0]["classes"])
    print("success at 5 px per class (scenes with the object), then overall figures")
    print("| class | scenes | " + " | ".join(s["name"] for s in summaries) + " |")
    print("| --- | ---: | " + " | ".join("---:" for _ in summaries) + " |")
    for c in classes:
        n = summaries[0]["classes"][c]["scenes"]
        cells = []
        for s in summaries:
            row = s["classes"][c]
            if not row["object"]:
                cells.append(f"{row['false']} found")
            else:
                cells.append(percent(row["success"], n))
        print(f"| {c} | {n} | " + " | ".join(cells) + " |")
    rows = [
        ("success, all scenes with the object", lambda s: percent(s["total"]["success"], s["positives"])),
        ("correct fits found", lambda s: percent(s["total"]["correct_found"], s["total"]["correct"])),
        ("wrong fits found", lambda s: str(s["total"]["false"])),
        ("object-free scenes found", lambda s: str(s["negative_found"])),
        ("ms per scene", lambda s: f"{s['ms_per_scene']:.1f}"),
    ]
    for label, cell in rows:
        print(f"| {label} | | " + " | ".join(cell(s) for s in summaries) + " |")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--match", required=True, help="the harrissift-match program")
    parser.add_argument("--scenes", help="folder made by make_scenes.py")
    parser.add_argument("--make-scenes", type=int, metavar="N",
                        help="make N scenes per class in a temporary folder instead")
    parser.add_argument("--training", help="training picture (default: data/training_image.bmp)")
    parser.add_argument("--config", action="append", default=[],
                        help="NAME='matcher options' (repeatable; default: the defaults)")
    parser.add_argument("--opencv", action="store_true", help="also OpenCV's ORB and SIFT")
    parser.add_argument("--threads", type=int, default=1, help="matcher threads (default 1)")
    parser.add_argument("--json", help="write the summaries to this file")
    parser.add_argument("--kept-counts", action="store_true",
                        help="also run each configuration at --min-matches 4 and print the kept "
                        "matches on both sides of the threshold")
    options = parser.parse_args(argv)
    if (options.scenes is None) == (options.make_scenes is None):
        parser.error("give either --scenes or --make-scenes")
    if options.make_scenes is not None:
        here = os.path.dirname(os.path.abspath(__file__))
        sys.path.insert(0, os.path.join(here, "..", "..", "tools", "quality"))
        import make_scenes

        with tempfile.TemporaryDirectory(prefix="harrissift-quality-") as folder:
            training = options.training or default_training()
            make_scenes.main([training, folder, "--per-class", str(options.make_scenes)])
            options.scenes = folder
            run(options)
    else:
        run(options)


def default_training():
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
                        "training_image.bmp")


def run(options):
    with open(os.path.join(options.scenes, "scenes.json")) as f:
        manifest = json.load(f)
    scenes, poster = manifest["scenes"], manifest["poster"]
    training = options.training or default_training()
    configs = dict(DEFAULT_CONFIGS)
    for item in options.config:
        name, _, text = item.partition("=")
        configs[name] = shlex.split(text)

    summaries = []
    for name, matcher_options in configs.items():
        results, elapsed = run_matcher(options.match, training, options.scenes, scenes,
                                       matcher_options, options.threads)
        summaries.append(summarise(name, scenes, results, elapsed, poster))
        if options.kept_counts:
            loose, _ = run_matcher(options.match, training, options.scenes, scenes,
                                   matcher_options + ["--min-matches", "4"], options.threads)
            kept_counts(name, scenes, loose, poster)
    if options.opencv:
        for kind in ("orb", "sift"):
            results, elapsed = run_opencv(kind, training, options.scenes, scenes)
            summaries.append(summarise(f"OpenCV {kind.upper()}", scenes, results, elapsed, poster))
    print_table(summaries)
    if options.json:
        with open(options.json, "w") as out:
            json.dump(summaries, out, indent=1)


if __name__ == "__main__":
    main(sys.argv[1:])
