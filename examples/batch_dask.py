#!/usr/bin/env python3
"""Recognition over every picture of a folder with Dask: one machine or many.

    python3 batch_dask.py [--scheduler ADDRESS] [--workers N] [--in-process] TRAINING FOLDER

Trains on TRAINING and recognises it in every picture file of FOLDER (BMP, PGM, PPM, PNG,
JPEG, in name order; the training picture itself is skipped), printing one JSON line per
scene in that order. Without --scheduler a local cluster of N worker processes (default:
4) is started and stopped again; --in-process runs its workers as threads of this process
instead. With --scheduler tcp://HOST:8786 the work goes to an existing Dask scheduler and
its workers, on any machines: every worker needs the harrissift module, not the pictures,
since this program reads them and sends the arrays.

Each worker trains one Recognizer and keeps it for every scene it gets. Every result is
that of harrissift-match on the scene alone, whichever worker computed it.
"""

import argparse
import collections
import json
import pathlib
import sys

import distributed

import harrissift

PICTURE_SUFFIXES = {".bmp", ".pgm", ".ppm", ".png", ".jpg", ".jpeg"}
# Scenes sent ahead per worker: enough to keep every worker busy, few enough that a large
# folder is never held in memory at once.
SCENES_IN_FLIGHT_PER_WORKER = 2


def recognize_on_worker(training, training_key, scene, name):
    """Runs on a worker: the recognizer for training_key (made once per worker) on scene."""
    worker = distributed.get_worker()
    recognizers = worker.__dict__.setdefault("harrissift_recognizers", {})
    if training_key not in recognizers:
        recognizers[training_key] = harrissift.Recognizer(training)
    result = recognizers[training_key].recognize(scene)
    return {
        "scene": name,
        "found": result.found,
        "features": result.features,
        "matches_below_threshold": result.matches_below_threshold,
        "matches_kept": result.matches_kept,
        "affine": None if result.affine is None else result.affine.astype(float).tolist(),
        "mean_error": result.mean_error,
        "total_ms": result.times["total"],
    }


def scenes_of(folder, training):
    for path in sorted(pathlib.Path(folder).iterdir()):
        if path.suffix.lower() in PICTURE_SUFFIXES and path.resolve() != training.resolve():
            yield path


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("training", type=pathlib.Path)
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=4, help="workers of the local cluster")
    parser.add_argument("--in-process", action="store_true",
                        help="the local cluster's workers are threads of this process")
    return parser.parse_args()


def run(client, training_file, folder):
    training = client.scatter(harrissift.read_picture(training_file), broadcast=True)
    workers = max(1, len(client.scheduler_info()["workers"]))
    pending = collections.deque()

    def print_oldest():
        future = pending.popleft()
        print(json.dumps(future.result()), flush=True)

    for path in scenes_of(folder, training_file):
        try:
            scene = harrissift.read_picture(path)
        except OSError as error:
            pending.append(client.submit(lambda name, text: {"scene": name, "error": text},
                                         path.name, str(error), pure=False))
        else:
            # (A bare future key as an argument would be replaced by the future's data.)
            pending.append(client.submit(recognize_on_worker, training,
                                         "recognizer of " + training.key, scene, path.name,
                                         pure=False))
        while len(pending) > SCENES_IN_FLIGHT_PER_WORKER * workers:
            print_oldest()
    while pending:
        print_oldest()


def main():
    arguments = parse_arguments()
    if not arguments.folder.is_dir():
        sys.exit("batch_dask.py: '%s' is not a folder" % arguments.folder)
    if arguments.scheduler:
        with distributed.Client(arguments.scheduler) as client:
            run(client, arguments.training, arguments.folder)
        return
    with distributed.LocalCluster(n_workers=arguments.workers, threads_per_worker=1,
                                  processes=not arguments.in_process,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            run(client, arguments.training, arguments.folder)


if __name__ == "__main__":
    main()
