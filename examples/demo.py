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
    return np.stack([r, g, b], axis=-1)


def region(centre, radius):
    """The box of voxels within `radius` of `centre` on every axis: its slices
    and open coordinate grids (so shapes cost what their box holds)."""
    bounds = [(max(0, int(c - radius)), min(SIZE, int(c + radius) + 2)) for c in centre]
    slices = tuple(slice(lo, hi) for lo, hi in bounds)
    x, y, z = (g.astype(np.float32) for g in np.ogrid[slices])
    return slices, x, y, z


def paint(out, slices, mask, rgb):
    """Fills the voxels of `mask` (within `slices`) with colours `rgb` and alpha 1."""
    box = out[slices]
    box[mask, :3] = rgb
    box[mask, 3] = 1.0


def scene_frame(t, out):
    """Draws frame t into `out`: a moving sphere shell, a spinning torus and a rotating cube."""
    out.fill(0)
    phase = 2 * np.pi * t / FRAMES

    # A sphere shell orbiting the centre, coloured by its normal.
    c = (64 + 30 * np.cos(phase), 64 + 10 * np.sin(2 * phase), 64 + 30 * np.sin(phase))
    slices, x, y, z = region(c, 20)
    dx, dy, dz = np.broadcast_arrays(x - c[0], y - c[1], z - c[2])
    shell = np.abs(np.sqrt(dx ** 2 + dy ** 2 + dz ** 2) - 18) < 1.0
    paint(out, slices, shell, 0.5 + 0.5 * np.stack([dx[shell], dy[shell], dz[shell]], -1) / 18)

    # A torus spinning about the x axis, coloured by hue around its ring.
    slices, x, y, z = region((64, 64, 64), 48)
    tx, ty, tz = np.broadcast_arrays(x - 64, (y - 64) * np.cos(phase) - (z - 64) * np.sin(phase),
                                     (y - 64) * np.sin(phase) + (z - 64) * np.cos(phase))
    torus = np.abs(np.sqrt((np.sqrt(tx ** 2 + tz ** 2) - 40) ** 2 + ty ** 2) - 7) < 1.0
    hue = (np.arctan2(tz[torus], tx[torus]) / (2 * np.pi) + 0.5 + t / FRAMES) % 1.0
    paint(out, slices, torus, hsv_to_rgb(hue, 0.9, 1.0))

    # The faces of a cube rotating about the y axis, one colour per face pair.
    slices, x, y, z = region((64, 96, 64), 22)
    rx, ry, rz = np.broadcast_arrays((x - 64) * np.cos(phase) - (z - 64) * np.sin(phase), y - 96,
                                     (x - 64) * np.sin(phase) + (z - 64) * np.cos(phase))
    faces = np.stack([np.abs(rx), np.abs(ry), np.abs(rz)])
    cube = np.abs(faces.max(axis=0) - 12) < 0.9
    colours = np.array([[0.95, 0.3, 0.2], [0.2, 0.85, 0.3], [0.25, 0.4, 0.95]], np.float32)
    paint(out, slices, cube, colours[np.argmax(faces[:, cube], axis=0)])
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

    pcm = stereo_tone(FRAMES)
    volume = np.zeros((SIZE, SIZE, SIZE, 4), dtype=np.float32)
    per_frame = len(pcm) // FRAMES

    encoder = zova.ZOVAencoder(SIZE, SIZE, SIZE, FPS, audioParams=(2, SAMPLE_RATE, 2),
                               gopSize=16, motionVectors="fast", outputPath=args.output)
    build_seconds = encode_seconds = 0.0
    voxels = 0
    for t in range(FRAMES):
        start = time.perf_counter()
        volume = scene_frame(t, volume)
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

    # Read back in Python: every frame, and the audio as floats.
    with zova.ZOVAdecoder(args.output) as decoder:
        filled = sum(frame.num_voxels for frame in decoder)
        audio = decoder.read_audio()
    print(f"  read back in Python: {FRAMES} frames, "
          f"{filled / FRAMES:.0f} filled voxels per frame, audio {audio.shape[0]} x "
          f"{audio.shape[1]} float32 peaking at {np.abs(audio).max():.3f}")

    sheet = os.path.splitext(args.output)[0] + "_sheet.png"
    for command in (["info", args.output], ["decode", args.output, "--check"],
                    ["render", args.output, sheet, "--sheet", "--columns", "8"]):
        print(f"\n$ zova {' '.join(command)}")
        sys.stdout.flush()
        result = subprocess.run([args.zova] + command)
        if result.returncode != 0:
            sys.exit(f"zova {command[0]} failed with exit code {result.returncode}")
    print(f"wrote the contact sheet {os.path.abspath(sheet)}")
    print_player_url(args.output)


def print_player_url(output):
    """Where the browser player shows the video: the page is served from the
    repository root, so the file must lie below it."""
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir))
    rel = os.path.relpath(os.path.abspath(output), root)
    if rel.startswith(os.pardir):
        print(f"\nto watch it in a browser, put {output} below {root}")
        return
    print(f"\nwatch it in a browser (WebGPU): run `python3 -m http.server 8000` in {root},\n"
          f"then open http://localhost:8000/web/index.html?src=/{rel.replace(os.sep, '/')}")


if __name__ == "__main__":
    main()
