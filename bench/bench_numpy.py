#!/usr/bin/env python3
"""Throughput of frame_from_numpy, in array elements (4 per voxel) per second.

Run against a built module, for example:
    PYTHONPATH=build /usr/bin/python3 bench/bench_numpy.py
Each case reports the best of a few runs.
"""
import argparse
import time

import numpy as np

import zova_encoder_py as z


def sparse_float(n=256, fill=0.05, seed=0):
    rng = np.random.default_rng(seed)
    array = np.zeros((n, n, n, 4), dtype=np.float32)
    mask = rng.random((n, n, n)) < fill
    array[mask] = rng.random((int(mask.sum()), 4), dtype=np.float32)
    array[..., 3] = mask
    return array


def dense_float(n=128, seed=0):
    rng = np.random.default_rng(seed)
    array = rng.random((n, n, n, 4), dtype=np.float32)
    array[..., 3] = 1.0
    return array


def dense_bytes(n=128, seed=0):
    rng = np.random.default_rng(seed)
    array = rng.integers(0, 256, size=(n, n, n, 4), dtype=np.uint8)
    array[..., 3] = 255
    return array


def best_seconds(array, repeats, **axes):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        z.frame_from_numpy(array, **axes)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    cases = [
        ("256^3 float32, ~5% filled", sparse_float(), {}),
        ("128^3 float32, all filled", dense_float(), {}),
        ("128^3 float32, all filled, axes z,y,x", dense_float(), dict(lrAxis="z", fbAxis="x")),
        ("128^3 uint8, all filled", dense_bytes(), {}),
    ]
    for name, array, axes in cases:
        seconds = best_seconds(array, args.repeats, **axes)
        print(f"{name:40s} {array.size / seconds / 1e6:8.1f} M elements/s  ({seconds * 1e3:.1f} ms)")


if __name__ == "__main__":
    main()
