"""Frames out: sizes, __repr__, to_numpy and to_points with their inverses."""
import itertools

import numpy as np
import pytest

import zova_encoder_py as z


def random_rgba(shape, seed, fill=0.2):
    """uint8 RGBA with alpha 0 or 255 and empty voxels all 0, as frames hold them."""
    rng = np.random.default_rng(seed)
    a = rng.integers(0, 256, shape + (4,), dtype=np.uint8)
    filled = rng.random(shape) < fill
    a[..., 3] = 255
    a[~filled] = 0
    return a


def test_sizes_and_repr():
    a = np.zeros((8, 16, 24, 4), np.uint8)
    a[1, 2, 3] = a[7, 15, 23] = a[0, 0, 0] = (9, 9, 9, 255)
    f = z.frame_from_numpy(a)
    assert (f.width, f.height, f.depth, f.num_bricks, f.num_voxels) == (8, 16, 24, 2, 3)
    assert repr(f) == "ZOVAframe(width=8, height=16, depth=24, num_bricks=2, num_voxels=3)"
    empty = z.ZOVAframe(8, 8, 8)
    assert (empty.num_bricks, empty.num_voxels) == (0, 0)


@pytest.mark.parametrize("axes", ["".join(p) for p in itertools.permutations("xyz")])
def test_to_numpy_inverts_frame_from_numpy(axes):
    a = random_rgba((16, 8, 24), seed=len(axes) + ord(axes[0]))
    f = z.frame_from_numpy(a)
    out = f.to_numpy()
    assert out.dtype == np.uint8 and out.shape == (16, 8, 24, 4)
    assert np.array_equal(out, a)
    # Any axis order is the same array transposed, and reads back with those axes.
    perm = ["xyz".index(c) for c in axes]
    turned = f.to_numpy(axes=axes)
    assert np.array_equal(turned, a.transpose(perm + [3]))
    # Array dimension d holds frame axis perm[d]; frame_from_numpy names the
    # dimension that becomes each frame axis.
    names = ["xyz"[perm.index(a)] for a in range(3)]
    back = z.frame_from_numpy(turned, lrAxis=names[0], udAxis=names[1], fbAxis=names[2])
    assert np.array_equal(back.to_numpy(), a)


def test_to_numpy_float32_and_keeps_alpha():
    a = random_rgba((16, 16, 8), seed=3)
    f = z.frame_from_numpy(a)
    floats = f.to_numpy(np.float32)
    assert floats.dtype == np.float32 and floats.shape == a.shape
    assert np.abs(floats - a / 255.0).max() <= 0.5 / 255
    assert floats.min() >= 0.0 and floats.max() <= 1.0
    assert np.array_equal(z.frame_from_numpy(floats).to_numpy(), a)  # exact both ways
    assert np.array_equal(f.to_numpy(dtype="float32", axes="zyx"),
                          floats.transpose(2, 1, 0, 3))
    # A stored alpha other than 255 comes out as it is.
    coords = np.array([[1, 2, 3]], np.int32)
    g = z.frame_from_points(coords, np.array([[10, 20, 30, 77]], np.uint8), 8, 8, 8)
    assert tuple(g.to_numpy()[1, 2, 3]) == (10, 20, 30, 77)


@pytest.mark.parametrize("kwargs, message", [
    ({"dtype": np.int16}, "dtype must be numpy.uint8 or numpy.float32"),
    ({"dtype": np.float64}, "dtype must be numpy.uint8 or numpy.float32"),
    ({"axes": "xy"}, "axes must order the letters x, y and z"),
    ({"axes": "xxy"}, "axes must order the letters x, y and z"),
    ({"axes": "XYZ"}, "axes must order the letters x, y and z"),
    ({"axes": "xyzx"}, "axes must order the letters x, y and z"),
])
def test_to_numpy_errors(kwargs, message):
    with pytest.raises(ValueError, match=message):
        z.ZOVAframe(8, 8, 8).to_numpy(**kwargs)


def test_to_points_in_map_order_and_back():
    a = random_rgba((16, 24, 16), seed=5, fill=0.1)
    f = z.frame_from_numpy(a)
    coords, colors = f.to_points()
    assert coords.dtype == np.int32 and coords.shape == (f.num_voxels, 3)
    assert colors.dtype == np.uint8 and colors.shape == (f.num_voxels, 4)
    x, y, w = np.nonzero(a[..., 3])
    # Map order: bricks z, y, x outermost to innermost, then the voxels of a brick likewise.
    order = np.lexsort((x % 8, y % 8, w % 8, x // 8, y // 8, w // 8))
    assert np.array_equal(coords, np.stack([x, y, w], 1)[order])
    assert np.array_equal(colors, a[x, y, w][order])
    back = z.frame_from_points(coords, colors, 16, 24, 16)
    assert np.array_equal(back.to_numpy(), a)
    # Any integer dtype and order of points will do; alpha 0 leaves a voxel empty.
    shuffled = np.random.default_rng(1).permutation(len(coords))
    colors2 = colors[shuffled].copy()
    colors2[0, 3] = 0
    again = z.frame_from_points(coords[shuffled].astype(np.uint64), colors2, 16, 24, 16)
    expected = a.copy()
    expected[tuple(coords[shuffled][0])] = 0
    assert np.array_equal(again.to_numpy(), expected)
    empty_coords, empty_colors = z.ZOVAframe(8, 8, 8).to_points()
    assert empty_coords.shape == (0, 3) and empty_colors.shape == (0, 4)


GOOD_COORDS = np.array([[0, 0, 0], [7, 15, 23]], np.int32)
GOOD_COLORS = np.full((2, 4), 255, np.uint8)


@pytest.mark.parametrize("coords, colors, dims, message", [
    (GOOD_COORDS[:, :2], GOOD_COLORS, (8, 16, 24), r"coords must have shape \(N, 3\)"),
    (GOOD_COORDS[0], GOOD_COLORS, (8, 16, 24), r"coords must have shape \(N, 3\)"),
    (GOOD_COORDS.astype(np.float32), GOOD_COLORS, (8, 16, 24), "coords must be an integer"),
    (GOOD_COORDS, GOOD_COLORS[:, :3], (8, 16, 24), r"colors must have shape \(N, 4\)"),
    (GOOD_COORDS, GOOD_COLORS[:1], (8, 16, 24), "same number of rows"),
    (GOOD_COORDS, GOOD_COLORS.astype(np.int32), (8, 16, 24), "colors must be a uint8 array"),
    (GOOD_COORDS, GOOD_COLORS, (8, 16, 20), r"not multiples of the brick size \(8\)"),
    (GOOD_COORDS, GOOD_COLORS, (0, 16, 24), "Frame dimensions are 0"),
    (GOOD_COORDS, GOOD_COLORS, (8, 8, 24), r"point 1 at \(7, 15, 23\) lies outside the frame"),
    (-GOOD_COORDS - 1, GOOD_COLORS, (8, 16, 24), r"point 0 at \(-1, -1, -1\) lies outside"),
    (np.array([[2**64 - 1, 0, 0]], np.uint64), GOOD_COLORS[:1], (8, 8, 8), "lies outside"),
])
def test_frame_from_points_errors(coords, colors, dims, message):
    with pytest.raises(ValueError, match=message):
        z.frame_from_points(coords, colors, *dims)
