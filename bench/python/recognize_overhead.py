#!/usr/bin/env python3
"""What the Python module adds to a recognition: recognize() against harrissift-match.

    PYTHONPATH=BUILD/python python3 bench/python/recognize_overhead.py BUILD/app/match/harrissift-match [REPETITIONS]

Both run the bundled samples REPETITIONS times (default 30) at one thread. For the module:
the wall time of each recognize() call (the scene array copied in, the pass, the result
arrays made) and the pass's own stage total (Result.times["total"]); their difference is
what the module adds. For the matcher: its per-scene stage total from --json (the scene named
REPETITIONS times on one command line; each scene restarts RANSAC's sequence, so every run is
the same work). Medians in milliseconds.
"""

import json
import pathlib
import statistics
import subprocess
import sys
import time

import harrissift

DATA = pathlib.Path(__file__).resolve().parents[2] / "data"


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    matcher = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) == 3 else 30
    training_file, scene_file = DATA / "training_image.bmp", DATA / "scene_left.bmp"
    scene = harrissift.read_picture(scene_file)
    recognizer = harrissift.Recognizer(training_file, threads=1)
    recognizer.recognize(scene)  # warm: the first call fills the blocks and caches
    walls, passes = [], []
    for _ in range(repetitions):
        start = time.perf_counter()
        result = recognizer.recognize(scene)
        walls.append((time.perf_counter() - start) * 1000.0)
        passes.append(result.times["total"])
    overheads = [wall - inside for wall, inside in zip(walls, passes)]

    document = json.loads(subprocess.run(
        [matcher, "--json", "--threads", "1", training_file] + [scene_file] * (repetitions + 1),
        stdout=subprocess.PIPE, check=True).stdout)
    stages = ("conversion", "features", "matching", "crosses_and_matches", "ransac",
              "match_lines", "affine_fit")
    matcher_passes = [sum(s["times_ms"][name] for name in stages) for s in document["scenes"][1:]]

    print("samples, %d repetitions, 1 thread, medians in ms" % repetitions)
    print("%-36s %10s" % ("", "ms"))
    print("%-36s %10.3f" % ("matcher: pass (stage total)", statistics.median(matcher_passes)))
    print("%-36s %10.3f" % ("module: pass (Result.times total)", statistics.median(passes)))
    print("%-36s %10.3f" % ("module: recognize() wall time", statistics.median(walls)))
    print("%-36s %10.3f" % ("module: added per call (wall - pass)", statistics.median(overheads)))
    print("%-36s %10.3f" % ("module: largest added per call", max(overheads)))


if __name__ == "__main__":
    main()
