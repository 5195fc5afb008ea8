"""ZOVAframe.render: the flat projection equals a plain NumPy one for every
view; shading covers the same pixels."""
import os
import struct
import subprocess
import zlib

import numpy as np
import pytest

import zova_encoder_py as z

VIEWS = ["front", "back", "left", "right", "top", "bottom"]


def oriented(v, view):
    """v (X, Y, Z, 4) as [row, column, depth] with depth 0 nearest the viewer."""
    return {
        "front": v.transpose(1, 0, 2, 3)[::-1],               # col x, row Y-1-y, depth z
        "back": v.transpose(1, 0, 2, 3)[::-1, ::-1, ::-1],    # col X-1-x, depth Z-1-z
        "left": v.transpose(1, 2, 0, 3)[::-1, ::-1],          # col Z-1-z, depth x
        "right": v.transpose(1, 2, 0, 3)[::-1, :, ::-1],      # col z, depth X-1-x
        "top": v.transpose(2, 0, 1, 3)[::-1, :, ::-1],        # col x, row Z-1-z, depth Y-1-y
        "bottom": v.transpose(2, 0, 1, 3),                    # col x, row z, depth y
    }[view]


def projection(v, view):
    p = oriented(v, view)
    filled = p[..., 3] > 0
    first = filled.argmax(axis=2)
    image = np.take_along_axis(p, first[:, :, None, None], axis=2)[:, :, 0].copy()
    image[..., 3] = 255
    image[~filled.any(axis=2)] = 0
    return image


def random_frame(shape, seed, fill):
    rng = np.random.default_rng(seed)
    a = rng.integers(1, 256, shape + (4,), dtype=np.uint8)
    a[rng.random(shape) >= fill] = 0
    return a


@pytest.mark.parametrize("view", VIEWS)
@pytest.mark.parametrize("seed, fill", [(1, 0.02), (2, 0.3)])
def test_flat_render_equals_a_numpy_projection(view, seed, fill):
    a = random_frame((16, 24, 32), seed, fill)
    image = z.frame_from_numpy(a).render(view=view, flat=True)
    assert image.dtype == np.uint8
    stored = z.frame_from_numpy(a).to_numpy()  # alpha 255 where filled
    assert np.array_equal(image, projection(stored, view))


def test_front_view_by_hand():
    a = np.zeros((16, 8, 8, 4), np.uint8)
    a[3, 1, 5] = (10, 20, 30, 255)
    a[3, 1, 6] = (99, 99, 99, 255)  # hidden behind it
    image = z.frame_from_numpy(a).render(flat=True)
    assert image.shape == (8, 16, 4)
    assert tuple(image[8 - 1 - 1, 3]) == (10, 20, 30, 255)
    assert (image[..., 3] > 0).sum() == 1


@pytest.mark.parametrize("view", VIEWS)
def test_shading_covers_the_flat_pixels(view):
    a = np.zeros((32, 32, 32, 4), np.float32)
    x, y, w = np.meshgrid(*(np.arange(32),) * 3, indexing="ij")
    a[(x - 15.5) ** 2 + (y - 15.5) ** 2 + (w - 15.5) ** 2 < 12 ** 2] = 1.0  # a white ball
    f = z.frame_from_numpy(a)
    flat, shaded = f.render(view, True), f.render(view)
    assert np.array_equal(flat[..., 3], shaded[..., 3])
    lit = shaded[flat[..., 3] > 0, :3].astype(int)
    assert lit.max() < 255 and lit.min() < lit.max() - 60  # shaded, and not evenly
    assert (lit[:, 0] == lit[:, 1]).all()  # white stays grey
    # The light comes from the upper left: that side of the ball is lighter.
    row, col = np.nonzero(flat[..., 3])
    upper_left = shaded[row.min() + 5, col.min() + 5, 0]
    lower_right = shaded[row.max() - 5, col.max() - 5, 0]
    assert upper_left > lower_right


def test_render_errors():
    with pytest.raises(ValueError, match="view must be one of"):
        z.ZOVAframe(8, 8, 8).render("side")
    image = z.ZOVAframe(8, 16, 24).render("left")
    assert image.shape == (16, 24, 4) and not image.any()


ZOVA_CLI = os.environ.get("ZOVA_CLI") or os.path.join(
    os.path.dirname(__file__), os.pardir, os.pardir, "build", "apps", "zova")


def read_png(path):
    """An 8-bit RGBA, non-interlaced PNG as (H, W, 4) uint8, by the PNG book."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, out, prev = 4 * w, [], bytearray(4 * w)
    for r in range(h):
        start = r * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out.append(bytes(line))
        prev = line
    return np.frombuffer(b"".join(out), np.uint8).reshape(h, w, 4)


@pytest.mark.skipif(not os.path.exists(ZOVA_CLI), reason="the zova tool is not built")
@pytest.mark.parametrize("view", ["front", "right", "top"])
def test_zova_render_flat_png_has_the_render_pixels(tmp_path, view):
    path, png = tmp_path / "clip.zova", tmp_path / "frame.png"
    enc = z.ZOVAencoder(16, 24, 32, 30.0, gopSize=2, outputPath=str(path))
    for seed in range(3):
        enc.encode(z.frame_from_numpy(random_frame((16, 24, 32), seed, 0.05)))
    enc.finish()
    subprocess.run([ZOVA_CLI, "render", str(path), str(png), "--frame", "2", "--flat",
                    "--view", view], check=True)
    with z.ZOVAdecoder(str(path)) as d:
        expected = d.decode(2).render(view, flat=True)
    assert np.array_equal(read_png(png), expected)
