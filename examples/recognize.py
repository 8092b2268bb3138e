#!/usr/bin/env python3
"""Recognise a trained object in a scene and draw the result with matplotlib.

    python3 recognize.py TRAINING SCENE [--output matches.png] [Recognizer keywords...]

The training picture and the scene are drawn side by side (training on the left), every
kept match as a line between its two points, and, when the object is found, its outline:
the training picture's border mapped into the scene by the fitted affine map. The picture
goes to --output (default recognized.png); one line of results goes to standard output.
Keywords such as --quality 0.02 or --no-ransac are those of harrissift-match.
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt  # noqa: E402
import numpy  # noqa: E402

import harrissift  # noqa: E402


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("training")
    parser.add_argument("scene")
    parser.add_argument("--output", default="recognized.png")
    parser.add_argument("--quality", type=float, default=0.01)
    parser.add_argument("--matching", type=float, default=0.5)
    parser.add_argument("--leaves", type=int, default=70)
    parser.add_argument("--no-ransac", action="store_true")
    parser.add_argument("--threads", type=int, default=None)
    return parser.parse_args()


def as_rgb(picture):
    return picture if picture.ndim == 3 else numpy.repeat(picture[..., None], 3, axis=2)


def main():
    arguments = parse_arguments()
    training = harrissift.read_picture(arguments.training)
    scene = harrissift.read_picture(arguments.scene)
    recognizer = harrissift.Recognizer(training, quality=arguments.quality,
                                       matching=arguments.matching, leaves=arguments.leaves,
                                       ransac=not arguments.no_ransac, threads=arguments.threads)
    result = recognizer.recognize(scene)

    # One canvas: training at the left, scene right of it, both at the top.
    height = max(training.shape[0], scene.shape[0])
    offset = training.shape[1]
    canvas = numpy.zeros((height, offset + scene.shape[1], 3), dtype=numpy.uint8)
    canvas[:training.shape[0], :offset] = as_rgb(training)
    canvas[:scene.shape[0], offset:] = as_rgb(scene)

    figure, axes = plt.subplots(figsize=(canvas.shape[1] / 100, canvas.shape[0] / 100), dpi=100)
    axes.imshow(canvas)
    for tx, ty, sx, sy in result.matches:
        axes.plot([tx, sx + offset], [ty, sy], color="lime", linewidth=0.6)
    if result.found:
        w, h = training.shape[1] - 1, training.shape[0] - 1
        corners = numpy.array([[0, 0, 1], [w, 0, 1], [w, h, 1], [0, h, 1], [0, 0, 1]],
                              dtype=numpy.float64)
        outline = corners @ result.affine.astype(numpy.float64).T
        axes.plot(outline[:, 0] + offset, outline[:, 1], color="red", linewidth=2)
    axes.set_title("found" if result.found else "not found")
    axes.set_axis_off()
    figure.tight_layout()
    figure.savefig(arguments.output)
    plt.close(figure)

    print("found %s: %d features, %d matches below the threshold, %d kept, mean error %s px, "
          "%.1f ms -> %s" % ("yes" if result.found else "no", result.features,
                             result.matches_below_threshold, result.matches_kept,
                             "%.3f" % result.mean_error if result.mean_error is not None
                             else "none", result.times["total"], arguments.output))


if __name__ == "__main__":
    main()
