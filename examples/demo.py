#!/usr/bin/env python3
"""Builds an animated volumetric scene with NumPy, encodes it with a stereo
tone into a .zova file, then inspects and decodes the file with the zova tool."""

import argparse
import os
import subprocess
import sys
import time

import numpy as np

import zova_encoder_py as zova

SIZE = 128  # voxels along each axis
FRAMES = 64
FPS = 30.0
SAMPLE_RATE = 48000


def hsv_to_rgb(h, s, v):
    """Vectorised HSV to RGB for arrays in [0, 1]."""
    i = np.floor(h * 6.0)
    f = h * 6.0 - i
    p, q, t = v * (1 - s), v * (1 - f * s), v * (1 - (1 - f) * s)
    i = i.astype(np.int32) % 6
    r = np.choose(i, [v, q, p, p, t, v])
    g = np.choose(i, [t, v, v, q, p, p])
    b = np.choose(i, [p, p, t, v, v, q])
    return r, g, b


def scene_frame(t, grid):
    """Frame t: a moving sphere shell, a spinning torus and a rotating cube."""
    x, y, z = grid
    out = np.zeros((SIZE, SIZE, SIZE, 4), dtype=np.float32)
    phase = 2 * np.pi * t / FRAMES

    # A sphere shell orbiting the centre, coloured by its normal.
    cx, cy, cz = 64 + 30 * np.cos(phase), 64 + 10 * np.sin(2 * phase), 64 + 30 * np.sin(phase)
    d = np.sqrt((x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2)
    shell = np.abs(d - 18) < 1.0
    for c, axis in enumerate((x - cx, y - cy, z - cz)):
        out[..., c] = np.where(shell, 0.5 + 0.5 * axis / np.maximum(d, 1e-6), out[..., c])
    out[..., 3] = np.maximum(out[..., 3], shell)

    # A torus spinning about the x axis, coloured by hue around its ring.
    a = phase
    ty = (y - 64) * np.cos(a) - (z - 64) * np.sin(a)
    tz = (y - 64) * np.sin(a) + (z - 64) * np.cos(a)
    tx = x - 64
    ring = np.sqrt(tx ** 2 + tz ** 2)
    torus = np.abs(np.sqrt((ring - 40) ** 2 + ty ** 2) - 7) < 1.0
    hue = (np.arctan2(tz, tx) / (2 * np.pi) + 0.5 + t / FRAMES) % 1.0
    r, g, b = hsv_to_rgb(hue, 0.9, 1.0)
    for c, channel in enumerate((r, g, b)):
        out[..., c] = np.where(torus, channel, out[..., c])
    out[..., 3] = np.maximum(out[..., 3], torus)

    # The faces of a cube rotating about the y axis, one colour per face pair.
    rx = (x - 64) * np.cos(-phase) + (z - 64) * np.sin(-phase)
    rz = -(x - 64) * np.sin(-phase) + (z - 64) * np.cos(-phase)
    ry = y - 96
    m = np.maximum(np.maximum(np.abs(rx), np.abs(ry)), np.abs(rz))
    cube = np.abs(m - 12) < 0.9
    face = np.argmax(np.stack([np.abs(rx), np.abs(ry), np.abs(rz)]), axis=0)
    colours = np.array([[0.95, 0.3, 0.2], [0.2, 0.85, 0.3], [0.25, 0.4, 0.95]], np.float32)
    for c in range(3):
        out[..., c] = np.where(cube, colours[face, c], out[..., c])
    out[..., 3] = np.maximum(out[..., 3], cube)
    return out


def stereo_tone(frames):
    """A 440 Hz tone on the left and 660 Hz on the right, 16-bit PCM."""
    n = int(round(frames / FPS * SAMPLE_RATE))
    s = np.arange(n) / SAMPLE_RATE
    pcm = np.empty((n, 2), dtype="<i2")
    pcm[:, 0] = np.round(12000 * np.sin(2 * np.pi * 440 * s))
    pcm[:, 1] = np.round(12000 * np.sin(2 * np.pi * 660 * s))
    return pcm


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--output", default="out/demo.zova", help="where to write the video")
    parser.add_argument("--zova", default="build/apps/zova", help="path of the zova tool")
    args = parser.parse_args()
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)

    grid = np.indices((SIZE, SIZE, SIZE), dtype=np.float32)
    pcm = stereo_tone(FRAMES)
    per_frame = len(pcm) // FRAMES

    encoder = zova.ZOVAencoder(SIZE, SIZE, SIZE, FPS, audioParams=(2, SAMPLE_RATE, 2),
                               gopSize=16, motionVectors="fast", outputPath=args.output)
    build_seconds = encode_seconds = 0.0
    voxels = 0
    for t in range(FRAMES):
        start = time.perf_counter()
        volume = scene_frame(t, grid)
        frame = zova.frame_from_numpy(volume)
        build_seconds += time.perf_counter() - start
        voxels += int(np.count_nonzero(volume[..., 3]))
        start = time.perf_counter()
        encoder.encode(frame)
        end = len(pcm) if t == FRAMES - 1 else (t + 1) * per_frame
        encoder.accept_audio_frames(pcm[t * per_frame:end].reshape(-1).view(np.uint8))
        encode_seconds += time.perf_counter() - start
    start = time.perf_counter()
    encoder.finish()
    encode_seconds += time.perf_counter() - start

    size = os.path.getsize(args.output)
    print(f"wrote {os.path.abspath(args.output)}")
    print(f"  {FRAMES} frames of {SIZE}^3 voxels ({voxels / FRAMES:.0f} filled per frame), "
          f"{len(pcm)} stereo audio frames at {SAMPLE_RATE} Hz")
    print(f"  scene built in {build_seconds:.2f} s; encoded in {encode_seconds:.2f} s "
          f"({FRAMES / encode_seconds:.1f} frames per second)")
    print(f"  {size} bytes, {size / FRAMES:.0f} bytes per frame")
    sys.stdout.flush()

    for command in (["info", args.output], ["decode", args.output, "--check"]):
        print(f"\n$ zova {' '.join(command)}")
        sys.stdout.flush()
        result = subprocess.run([args.zova] + command)
        if result.returncode != 0:
            sys.exit(f"zova {command[0]} failed with exit code {result.returncode}")


if __name__ == "__main__":
    main()
