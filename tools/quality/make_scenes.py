#!/usr/bin/env python3
"""Makes the scenes of the recognition quality benchmark from the bundled training picture.

Each scene is a 640 x 480 picture of generated clutter (random shapes over a colour ramp)
with the training picture's poster pasted under a known homography, then changed by one
class of difficulty: rotation, scale (0.25 to 2), perspective tilt (up to 60 degrees), blur
(sigma up to 3), noise, JPEG compression (quality down to 10), light, or a combination. The
negative scenes hold no view of the object: clutter alone, and the poster mirrored (every
local pattern is there, but no camera shows a flat object mirrored). Every random choice comes from a generator seeded by the scene's number,
so a run writes the same pictures every time.

    make_scenes.py TRAINING OUTPUT_FOLDER [--per-class N]

writes OUTPUT_FOLDER/<class>-<k>.png and OUTPUT_FOLDER/scenes.json: for each scene its file,
class, whether the object is in it, and the homography (row by row, training picture ->
scene) where it is.
"""

import argparse
import json
import math
import os
import sys

import cv2
import numpy as np

SCENE_WIDTH = 640
SCENE_HEIGHT = 480
# The poster of the bundled training picture (data/README.md): pixels x 50..589, y 40..439.
POSTER = (50, 40, 589, 439)
# Focal length in pixels of the virtual camera that tilts the poster: about a 60 degree field
# of view across the scene.
FOCAL = 560.0

POSITIVE_CLASSES = ["rotation", "scale", "tilt", "blur", "noise", "jpeg", "light", "combined"]
NEGATIVE_CLASSES = ["clutter", "mirrored"]


def clutter(rng):
    """A background of random filled shapes and strokes over a colour ramp."""
    ramp_x = np.linspace(0.0, 1.0, SCENE_WIDTH)[None, :, None]
    ramp_y = np.linspace(0.0, 1.0, SCENE_HEIGHT)[:, None, None]
    a, b, c = rng.uniform(40, 200, size=(3, 3))
    picture = a * (1 - ramp_x) * (1 - ramp_y) + b * ramp_x + c * ramp_y * (1 - ramp_x)
    picture = np.clip(picture, 0, 255).astype(np.uint8)
    for _ in range(int(rng.integers(40, 70))):
        colour = tuple(int(v) for v in rng.integers(0, 256, size=3))
        kind = rng.integers(0, 4)
        x, y = int(rng.integers(0, SCENE_WIDTH)), int(rng.integers(0, SCENE_HEIGHT))
        size = int(rng.integers(6, 60))
        if kind == 0:
            cv2.circle(picture, (x, y), size, colour, -1, cv2.LINE_AA)
        elif kind == 1:
            cv2.rectangle(picture, (x, y), (x + size, y + int(rng.integers(6, 60))), colour, -1)
        elif kind == 2:
            points = rng.integers(-size, size, size=(int(rng.integers(3, 7)), 2)) + [x, y]
            cv2.fillPoly(picture, [points.astype(np.int32)], colour, cv2.LINE_AA)
        else:
            end = (x + int(rng.integers(-80, 80)), y + int(rng.integers(-80, 80)))
            cv2.line(picture, (x, y), end, colour, int(rng.integers(1, 5)), cv2.LINE_AA)
    return picture


def translation(dx, dy):
    return np.array([[1, 0, dx], [0, 1, dy], [0, 0, 1]], dtype=np.float64)


def pose(rng, angle_degrees=0.0, scale=1.0, tilt_degrees=0.0, tilt_axis_degrees=0.0, shift=20.0):
    """Scene from training: the poster centre moves near the scene centre, turned by angle,
    scaled, and tilted about an in-plane axis seen by the virtual camera."""
    x0, y0, x1, y1 = POSTER
    centre = ((x0 + x1) / 2.0, (y0 + y1) / 2.0)
    a = math.radians(angle_degrees)
    rotate = np.array([[math.cos(a), -math.sin(a), 0], [math.sin(a), math.cos(a), 0], [0, 0, 1]])
    zoom = np.diag([scale, scale, 1.0])
    # The plane turned by tilt about the axis at tilt_axis in the plane, at distance FOCAL:
    # H = K [r1 r2 t] with K = diag(FOCAL, FOCAL, 1) and t = (0, 0, FOCAL), scaled to h33 = 1.
    t = math.radians(tilt_degrees)
    axis = math.radians(tilt_axis_degrees)
    u = np.array([math.cos(axis), math.sin(axis), 0.0])
    k = np.array([[0, -u[2], u[1]], [u[2], 0, -u[0]], [-u[1], u[0], 0]])
    r = np.eye(3) + math.sin(t) * k + (1 - math.cos(t)) * (k @ k)
    camera = np.diag([FOCAL, FOCAL, 1.0])
    tilt = camera @ np.column_stack([r[:, 0], r[:, 1], [0.0, 0.0, FOCAL]])
    tilt = tilt / tilt[2, 2]
    dx, dy = rng.uniform(-shift, shift, size=2)
    h = (translation(SCENE_WIDTH / 2.0 + dx, SCENE_HEIGHT / 2.0 + dy) @ tilt @ zoom @ rotate @
         translation(-centre[0], -centre[1]))
    return h / h[2, 2]


def paste(scene, poster_picture, h):
    """The poster region of poster_picture mapped through h onto scene."""
    x0, y0, x1, y1 = POSTER
    mask = np.zeros(poster_picture.shape[:2], dtype=np.uint8)
    mask[y0:y1 + 1, x0:x1 + 1] = 255
    size = (SCENE_WIDTH, SCENE_HEIGHT)
    warped = cv2.warpPerspective(poster_picture, h, size, flags=cv2.INTER_LINEAR)
    warped_mask = cv2.warpPerspective(mask, h, size, flags=cv2.INTER_LINEAR)
    alpha = (warped_mask.astype(np.float32) / 255.0)[:, :, None]
    return (scene * (1 - alpha) + warped * alpha + 0.5).astype(np.uint8)


def degrade(picture, rng, blur=0.0, noise=0.0, jpeg=0, gain=1.0, gamma=1.0):
    out = picture.astype(np.float32)
    if blur > 0:
        out = cv2.GaussianBlur(out, (0, 0), blur)
    if gain != 1.0 or gamma != 1.0:
        out = 255.0 * np.power(np.clip(out / 255.0 * gain, 0, 1), gamma)
    if noise > 0:
        out = out + rng.normal(0.0, noise, size=out.shape)
    out = np.clip(out + 0.5, 0, 255).astype(np.uint8)
    if jpeg:
        ok, data = cv2.imencode(".jpg", out, [cv2.IMWRITE_JPEG_QUALITY, int(jpeg)])
        assert ok
        out = cv2.imdecode(data, cv2.IMREAD_COLOR)
    return out


def make_scene(kind, k, n, training, rng):
    """One scene of a class; k of n spreads the class's difficulty from easy to hard."""
    f = (k + 1) / n  # 1/n .. 1
    if kind == "rotation":
        h, change = pose(rng, angle_degrees=360.0 * k / n + rng.uniform(0, 10)), {}
    elif kind == "scale":
        h, change = pose(rng, scale=0.25 * (8.0 ** (k / max(n - 1, 1)))), {}  # 0.25 .. 2
    elif kind == "tilt":
        h = pose(rng, scale=0.8, tilt_degrees=60.0 * f, tilt_axis_degrees=rng.uniform(0, 180))
        change = {}
    elif kind == "blur":
        h, change = pose(rng, scale=0.9, angle_degrees=rng.uniform(-20, 20)), {"blur": 3.0 * f}
    elif kind == "noise":
        h, change = pose(rng, scale=0.9, angle_degrees=rng.uniform(-20, 20)), {"noise": 20.0 * f}
    elif kind == "jpeg":
        h = pose(rng, scale=0.9, angle_degrees=rng.uniform(-20, 20))
        change = {"jpeg": int(round(90 - 80 * f))}  # quality 80 .. 10
    elif kind == "light":
        h = pose(rng, scale=0.9, angle_degrees=rng.uniform(-20, 20))
        gain = [0.4, 0.6, 1.4, 1.8][k % 4]
        change = {"gain": gain, "gamma": [1.0, 1.5, 0.7][k % 3]}
    elif kind == "combined":
        h = pose(rng, angle_degrees=rng.uniform(0, 360), scale=rng.uniform(0.5, 1.2),
                 tilt_degrees=rng.uniform(0, 45), tilt_axis_degrees=rng.uniform(0, 180))
        change = {"blur": rng.uniform(0, 1.5), "noise": rng.uniform(0, 8),
                  "jpeg": int(rng.integers(40, 90)), "gain": rng.uniform(0.7, 1.3)}
    else:
        h, change = None, {"noise": 3.0}

    scene = clutter(rng)
    if kind in POSITIVE_CLASSES:
        scene = paste(scene, training, h)
    elif kind == "mirrored":
        mirror = np.array([[-1, 0, SCENE_WIDTH - 1], [0, 1, 0], [0, 0, 1]], dtype=np.float64)
        scene = paste(scene, cv2.warpPerspective(training, mirror, (SCENE_WIDTH, SCENE_HEIGHT)),
                      pose(rng, angle_degrees=rng.uniform(-30, 30), scale=rng.uniform(0.7, 1.0)))
    return degrade(scene, rng, **change), h


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("training")
    parser.add_argument("output")
    parser.add_argument("--per-class", type=int, default=12,
                        help="scenes per positive class (negative classes get as many)")
    options = parser.parse_args(argv)
    training = cv2.imread(options.training, cv2.IMREAD_COLOR)
    if training is None or training.shape[:2] != (SCENE_HEIGHT, SCENE_WIDTH):
        sys.exit(f"error: {options.training} is not a 640 x 480 training picture")
    os.makedirs(options.output, exist_ok=True)
    scenes = []
    number = 0
    for kind in POSITIVE_CLASSES + NEGATIVE_CLASSES:
        for k in range(options.per_class):
            rng = np.random.default_rng(1000 + number)
            picture, h = make_scene(kind, k, options.per_class, training, rng)
            name = f"{kind}-{k:02d}.png"
            cv2.imwrite(os.path.join(options.output, name), picture)
            scenes.append({"file": name, "class": kind, "object": h is not None,
                           "homography": None if h is None else [float(v) for v in h.ravel()]})
            number += 1
    with open(os.path.join(options.output, "scenes.json"), "w") as out:
        json.dump({"poster": POSTER,
                   "scenes": scenes}, out, indent=1)
    print(f"{len(scenes)} scenes in {options.output}")


if __name__ == "__main__":
    main(sys.argv[1:])
