#!/usr/bin/env python3
"""Reading from Python: ZOVAdecoder frames per second against the native decoder
on the same file, and the time of to_numpy, to_points and render.

Run against a built module, for example:
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_decode.py
Each case reports the best of a few runs.
"""
import argparse
import ctypes
import os
import tempfile
import time

import numpy as np

import zova_encoder_py as z

N = 256


def shell_points(t, thickness=2.0):
    """A sphere shell of about 250k voxels in a 256^3 frame, moving with t."""
    centre = np.array([128.0 + 2 * t, 128.0, 128.0 - t])
    radius = 100.0
    grid = np.arange(N)
    x, y = np.meshgrid(grid, grid, indexing="ij")
    points, colors = [], []
    for sign in (-1, 1):  # the two caps of the shell, per (x, y) column
        d2 = radius ** 2 - (x - centre[0]) ** 2 - (y - centre[1]) ** 2
        inside = d2 > 0
        zc = centre[2] + sign * np.sqrt(np.where(inside, d2, 0))
        for dz in np.arange(-thickness, thickness + 1):
            zz = np.round(zc + dz).astype(np.int64)
            keep = inside & (zz >= 0) & (zz < N)
            p = np.stack([x[keep], y[keep], zz[keep]], 1)
            points.append(p)
            colors.append(np.stack([p[:, 0], p[:, 1], p[:, 2] % 256,
                                    np.full(len(p), 255)], 1).astype(np.uint8))
    return np.concatenate(points), np.concatenate(colors)


def best(fn, repeats):
    seconds = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        seconds = min(seconds, time.perf_counter() - start)
    return seconds


def native_decode_all(path):
    """Every frame in order through the library's reader, as a native player reads."""
    lib = ctypes.CDLL(z.__file__)
    reader = ctypes.c_void_p()
    assert lib.zova_reader_open_file(path.encode(), ctypes.byref(reader)) == 0
    info = ctypes.create_string_buffer(128)  # ZOVAreaderInfo, frameCount at offset 24
    assert lib.zova_reader_get_info(reader, info) == 0
    count = ctypes.c_uint64.from_buffer(info, 24).value
    frame = ctypes.c_void_p()
    for k in range(count):
        assert lib.zova_reader_decode_frame(reader, ctypes.c_uint64(k), ctypes.byref(frame)) == 0
    lib.zova_reader_close(reader)
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--frames", type=int, default=30)
    args = parser.parse_args()

    coords, colors = shell_points(0)
    frame = z.frame_from_points(coords, colors, N, N, N)
    print(f"frame: {frame}")
    for name, fn in [
        ("to_numpy uint8", lambda: frame.to_numpy()),
        ("to_numpy uint8, axes zyx", lambda: frame.to_numpy(axes="zyx")),
        ("to_numpy float32", lambda: frame.to_numpy(np.float32)),
        ("to_points", frame.to_points),
        ("render front, flat", lambda: frame.render(flat=True)),
        ("render front, shaded", frame.render),
    ]:
        print(f"{name:32s} {best(fn, args.repeats) * 1e3:8.2f} ms")

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bench.zova")
        enc = z.ZOVAencoder(N, N, N, 30.0, gopSize=10, outputPath=path)
        for t in range(args.frames):
            enc.encode(z.frame_from_points(*shell_points(t), N, N, N))
        enc.finish()

        def python_decode_all():
            with z.ZOVAdecoder(path) as d:
                for _ in d:
                    pass

        native = best(lambda: native_decode_all(path), args.repeats)
        python = best(python_decode_all, args.repeats)
        print(f"{'decode, native':32s} {args.frames / native:8.1f} frames/s")
        print(f"{'decode, ZOVAdecoder in order':32s} {args.frames / python:8.1f} frames/s"
              f"  ({python / native * 100 - 100:+.1f}% time)")


if __name__ == "__main__":
    main()
