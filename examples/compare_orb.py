#!/usr/bin/env python3
"""The same picture pair through this module and through OpenCV's ORB pipeline.

    python3 compare_orb.py [TRAINING SCENE]

Without arguments the bundled samples (data/ beside this folder) are used. Both pipelines
find features in both pictures, match them and fit an affine map training -> scene with
RANSAC; each prints its counts, the map, where it puts the training picture's centre, and
its times in milliseconds.

ORB: cv2.ORB_create (up to 3000 features), brute-force Hamming matching with Lowe's ratio
test (0.8), cv2.estimateAffine2D with RANSAC at 5 pixels (the matcher's default bound).
"""

import pathlib
import sys
import time

import cv2
import numpy

import harrissift

ORB_FEATURES = 3000
RATIO = 0.8
RANSAC_PIXELS = 5.0


def milliseconds_since(start):
    return (time.perf_counter() - start) * 1000.0


def centre(affine, training):
    x, y = (training.shape[1] - 1) / 2.0, (training.shape[0] - 1) / 2.0
    a = numpy.asarray(affine, dtype=numpy.float64)
    return a[0, 0] * x + a[0, 1] * y + a[0, 2], a[1, 0] * x + a[1, 1] * y + a[1, 2]


def report(name, features, matches, kept, affine, training, times):
    print("%s: features %s, matches %d, kept %d" % (name, features, matches, kept))
    if affine is None:
        print("  affine: none")
    else:
        a = numpy.asarray(affine, dtype=numpy.float64)
        print("  affine: %.6f %.6f %.3f / %.6f %.6f %.3f" % tuple(a.ravel()))
        print("  training centre -> (%.2f, %.2f)" % centre(a, training))
    print("  times (ms): " + ", ".join("%s %.2f" % item for item in times.items()))


def gray(picture):
    """OpenCV's gray picture of an array of the module (R, G, B, while OpenCV takes B, G, R)."""
    if picture.ndim == 2:
        return picture
    return cv2.cvtColor(numpy.ascontiguousarray(picture[..., ::-1]), cv2.COLOR_BGR2GRAY)


def with_harrissift(training, scene):
    start = time.perf_counter()
    recognizer = harrissift.Recognizer(training)
    training_ms = milliseconds_since(start)
    start = time.perf_counter()
    result = recognizer.recognize(scene)
    recognize_ms = milliseconds_since(start)
    report("harrissift", "%d / %d" % (recognizer.training_features, result.features),
           result.matches_below_threshold, result.matches_kept, result.affine, training,
           {"training": training_ms, "recognize": recognize_ms})


def with_orb(training, scene):
    training_gray, scene_gray = gray(training), gray(scene)
    orb = cv2.ORB_create(nfeatures=ORB_FEATURES)
    start = time.perf_counter()
    training_points, training_descriptors = orb.detectAndCompute(training_gray, None)
    training_ms = milliseconds_since(start)
    start = time.perf_counter()
    scene_points, scene_descriptors = orb.detectAndCompute(scene_gray, None)
    features_ms = milliseconds_since(start)
    start = time.perf_counter()
    pairs = cv2.BFMatcher(cv2.NORM_HAMMING).knnMatch(scene_descriptors, training_descriptors, k=2)
    good = [p[0] for p in pairs if len(p) == 2 and p[0].distance < RATIO * p[1].distance]
    matching_ms = milliseconds_since(start)
    start = time.perf_counter()
    affine, kept = None, 0
    if len(good) >= 3:
        source = numpy.float32([training_points[m.trainIdx].pt for m in good])
        target = numpy.float32([scene_points[m.queryIdx].pt for m in good])
        affine, inliers = cv2.estimateAffine2D(source, target, method=cv2.RANSAC,
                                               ransacReprojThreshold=RANSAC_PIXELS)
        kept = int(inliers.sum()) if inliers is not None else 0
    ransac_ms = milliseconds_since(start)
    report("orb", "%d / %d" % (len(training_points), len(scene_points)), len(good), kept,
           affine, training, {"training": training_ms, "features": features_ms,
                              "matching": matching_ms, "ransac": ransac_ms})


def main():
    if len(sys.argv) == 3:
        training_file, scene_file = sys.argv[1:]
    elif len(sys.argv) == 1:
        data = pathlib.Path(__file__).resolve().parent.parent / "data"
        training_file, scene_file = data / "training_image.bmp", data / "scene_left.bmp"
    else:
        sys.exit("usage: compare_orb.py [TRAINING SCENE]")
    training = harrissift.read_picture(training_file)
    scene = harrissift.read_picture(scene_file)
    with_harrissift(training, scene)
    with_orb(training, scene)


if __name__ == "__main__":
    main()
