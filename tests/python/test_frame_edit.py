"""ZOVAframe editing: resampled, remove_occluded, remove_orphaned, add, subtract, clip.

Every operation on random sparse frames is compared with a plain reference on
dense NumPy arrays; the resampling reference is the brute-force filter in
float32, with the weights' sines taken from the C library like the resampler.
"""
import ctypes
import ctypes.util

import numpy as np
import pytest

import zova_encoder_py as z

BRICK_MSG = "Frame dimensions are not multiples of the brick size (8)"
TOO_LARGE = "Frame is too large for 32-bit indexing"
I64_MAX = 2**63 - 1
I64_MIN = -(2**63)


# ---- dense frames -----------------------------------------------------------


def random_dense(seed, shape, brick_chance=0.5, voxel_chance=0.3):
    """uint8 (x, y, z, rgba) array: voxels filled only inside randomly chosen bricks."""
    rng = np.random.default_rng(seed)
    bricks = rng.random(tuple(s // 8 for s in shape)) < brick_chance
    mask = np.kron(bricks, np.ones((8, 8, 8), bool)) & (rng.random(shape) < voxel_chance)
    dense = np.zeros(shape + (4,), np.uint8)
    dense[..., :3] = rng.integers(0, 256, shape + (3,), dtype=np.uint8)
    dense[..., 3] = np.where(mask, 255, 0)
    dense[~mask] = 0
    return dense


def to_frame(dense):
    return z.frame_from_numpy(dense)


def read_dense(frame, shape):
    out = np.zeros(tuple(shape) + (4,), np.uint8)
    for x in range(shape[0]):
        for y in range(shape[1]):
            for zz in range(shape[2]):
                v = frame.get_voxel(x, y, zz)
                if v is not None:
                    out[x, y, zz] = v + (255,)
    return out


# ---- references ---------------------------------------------------------------


def ref_compose(dst, src, off, add):
    out = dst.copy()
    for p in np.argwhere(src[..., 3] != 0):
        t = p + np.array(off, dtype=object)
        if all(0 <= t[i] < dst.shape[i] for i in range(3)):
            out[tuple(int(c) for c in t)] = src[tuple(p)] if add else 0
    return out


def ref_clip(dense, lo, hi):
    out = dense.copy()
    for axis in range(3):
        idx = np.arange(dense.shape[axis])
        outside = (idx < lo[axis]) | (idx > hi[axis])
        sl = [slice(None)] * 3
        sl[axis] = outside
        out[tuple(sl)] = 0
    return out


def ref_remove(dense, counts):
    """Map order (bricks z, y, x), voxels z, y, x; removals count at once."""
    out = dense.copy()
    filled = out[..., 3] != 0
    order = sorted(
        map(tuple, np.argwhere(filled)),
        key=lambda p: (p[2] // 8, p[1] // 8, p[0] // 8, p[2] % 8, p[1] % 8, p[0] % 8),
    )
    shape = filled.shape
    for p in order:
        n = 0
        for axis in range(3):
            for step in (-1, 1):
                q = list(p)
                q[axis] += step
                if 0 <= q[axis] < shape[axis] and filled[tuple(q)]:
                    n += 1
        if counts >> n & 1:
            filled[p] = False
            out[p] = 0
    return out


_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.sinf.restype = ctypes.c_float
_libm.sinf.argtypes = [ctypes.c_float]
f32 = np.float32


def sinf(u):
    return f32(_libm.sinf(float(u)))


def taps(old, new):
    first = np.zeros(new, np.int64)
    weights = np.zeros((new, 4), np.float32)
    for o in range(new):
        e = (f32(o) + f32(0.5)) / f32(new) * f32(old)
        f = np.floor((e - f32(2)) + f32(0.5))
        first[o] = int(f)
        w = []
        for k in range(4):
            d = abs(((f32(first[o] + k) + f32(0.5)) - e) * f32(0.5))
            if d < f32(1.1920929e-7):
                w.append(f32(1))
            elif d > f32(2):
                w.append(f32(0))
            else:
                u = d * f32(3.1415927)
                w.append(((f32(2) * sinf(u)) * sinf(u * f32(0.5))) / (u * u))
        total = ((w[0] + w[1]) + w[2]) + w[3]
        weights[o] = [wk / total for wk in w]
    return first, weights


def ref_resample_axis(dense, axis, new, cutoff):
    filled = np.moveaxis(dense[..., 3] != 0, axis, 0)
    colour = np.moveaxis(dense[..., :3].astype(np.float32), axis, 0)
    old = filled.shape[0]
    first, weights = taps(old, new)
    W = np.zeros((new,) + filled.shape[1:], np.float32)
    RGB = np.zeros((new,) + colour.shape[1:], np.float32)
    for k in range(4):
        src = first + k
        inside = (src >= 0) & (src < old)
        at = np.clip(src, 0, max(old - 1, 0))
        if old == 0:
            continue
        use = filled[at] & inside.reshape((-1,) + (1,) * (filled.ndim - 1))
        w = weights[:, k].reshape((-1,) + (1,) * (filled.ndim - 1))
        W = np.where(use, W + w, W)
        RGB = np.where(use[..., None], RGB + w[..., None] * colour[at], RGB)
    keep = (W > 0) & (W > f32(cutoff))
    with np.errstate(divide="ignore", invalid="ignore"):
        mean = (RGB / W[..., None]).astype(np.float64)
    rounded = np.clip(np.floor(np.where(keep[..., None], mean, 0) + 0.5), 0, 255)
    out = np.zeros((new,) + filled.shape[1:] + (4,), np.uint8)
    out[..., :3] = np.where(keep[..., None], rounded, 0).astype(np.uint8)
    out[..., 3] = np.where(keep, 255, 0)
    return np.moveaxis(out, 0, axis)


def ref_resample(dense, size, cutoff):
    for axis in range(3):
        dense = ref_resample_axis(dense, axis, size[axis], cutoff)
    return dense


# ---- the methods ----------------------------------------------------------------


def test_docstrings_and_defaults():
    docs = {
        "resampled": "Create a resampled version of this frame",
        "remove_occluded": "Remove occluded voxels",
        "remove_orphaned": "Remove orphaned voxels",
        "add": "Add another frame to this frame at specified offset",
        "subtract": "Subtract another frame from this frame at specified offset",
        "clip": "Clip frame to specified bounds",
    }
    for name, doc in docs.items():
        assert getattr(z.ZOVAframe, name).__doc__.strip().endswith(doc)
    assert "alphaCutoff: float = 0.25" in z.ZOVAframe.resampled.__doc__
    assert "x: int = 0" in z.ZOVAframe.add.__doc__


@pytest.mark.parametrize(
    "dims, message",
    [
        ((0, 8, 8), "Frame dimensions are 0"),
        ((8, 8, 0), "Frame dimensions are 0"),
        ((12, 8, 8), BRICK_MSG),
        ((8 * 2**16, 8 * 2**16, 8), TOO_LARGE),  # 2^32 bricks
        ((8 * 2**32, 8, 8), TOO_LARGE),  # would wrap to 0 bricks as u32
        ((8 * 2**31, 8, 8), TOO_LARGE),  # one axis beyond i32
        ((2**63, 2**63, 2**63), TOO_LARGE),
    ],
)
def test_resampled_checks(dims, message):
    with pytest.raises(ValueError) as err:
        z.ZOVAframe(8, 8, 8).resampled(*dims)
    assert str(err.value) == message


@pytest.mark.parametrize("dims", [(-8, 8, 8), (8.0, 8, 8), (2**64, 8, 8)])
def test_resampled_rejects_unconvertible_dimensions(dims):
    with pytest.raises(TypeError):
        z.ZOVAframe(8, 8, 8).resampled(*dims)


def test_resampled_is_a_new_frame_and_leaves_the_source():
    frame = z.ZOVAframe(8, 8, 8)
    frame.set_voxel(3, 4, 5, (10, 20, 30))
    bigger = frame.resampled(16, 16, 16)
    assert isinstance(bigger, z.ZOVAframe) and bigger is not frame
    bigger.get_voxel(15, 15, 15)
    with pytest.raises(IndexError):
        bigger.get_voxel(16, 0, 0)
    assert frame.get_voxel(3, 4, 5) == (10, 20, 30)
    with pytest.raises(IndexError):
        frame.get_voxel(8, 0, 0)
    # No range check of the cutoff here: 1.5 simply fills nothing.
    assert read_dense(frame.resampled(8, 8, 8, 1.5), (8, 8, 8)).max() == 0
    assert read_dense(frame.resampled(8, 8, 8, alphaCutoff=0.4), (8, 8, 8))[3, 4, 5, 3] == 255


@pytest.mark.parametrize(
    "source, size, cutoff",
    [
        ((16, 16, 16), (16, 16, 16), 0.25),
        ((16, 16, 16), (16, 16, 16), 0.4),
        ((32, 16, 16), (16, 8, 8), 0.25),
        ((24, 16, 8), (16, 24, 16), 0.3),
        ((8, 8, 8), (48, 8, 16), 0.25),
        ((16, 8, 16), (24, 16, 8), -1.0),
        ((16, 16, 8), (8, 16, 8), float("nan")),
        ((16, 16, 16), (8, 8, 8), 2.0),
    ],
)
def test_resampled_matches_brute_force(source, size, cutoff):
    dense = random_dense(sum(source) + int(size[0]), source, 0.9, 0.5)
    assert dense[..., 3].any()
    got = to_frame(dense).resampled(*size, alphaCutoff=cutoff)
    np.testing.assert_array_equal(read_dense(got, size), ref_resample(dense, size, cutoff))


def test_resampled_empty_source():
    got = z.ZOVAframe(16, 16, 16).resampled(8, 24, 16)
    assert read_dense(got, (8, 24, 16)).max() == 0


OFFSETS = [
    (0, 0, 0),
    (-8, 0, 0),
    (8, -16, 8),
    (3, -5, 7),
    (-13, 2, 9),
    (40, 0, 0),
    (-40, 0, 0),
    (I64_MAX, 0, 0),
    (I64_MIN, I64_MAX, 0),
    (0, 0, I64_MIN + 5),
]


@pytest.mark.parametrize("offset", OFFSETS)
@pytest.mark.parametrize("add", [True, False])
def test_add_and_subtract_match_reference(offset, add):
    src_dense = random_dense(1, (24, 16, 8), 0.6, 0.3)
    dst_dense = random_dense(2, (16, 16, 24), 0.6, 0.6)
    src, dst = to_frame(src_dense), to_frame(dst_dense)
    result = (dst.add if add else dst.subtract)(src, *offset)
    assert result is None
    want = ref_compose(dst_dense, src_dense, offset, add)
    np.testing.assert_array_equal(read_dense(dst, (16, 16, 24)), want)
    np.testing.assert_array_equal(read_dense(src, (24, 16, 8)), src_dense)


def test_add_defaults_self_and_none():
    dense = random_dense(3, (16, 8, 8))
    frame = to_frame(dense)
    other = z.ZOVAframe(16, 8, 8)
    other.add(frame)  # offset (0, 0, 0)
    np.testing.assert_array_equal(read_dense(other, (16, 8, 8)), dense)
    frame.add(frame)  # aliasing is the library's to handle
    np.testing.assert_array_equal(read_dense(frame, (16, 8, 8)), dense)
    frame.add(frame, -8)
    np.testing.assert_array_equal(
        read_dense(frame, (16, 8, 8)), ref_compose(dense, dense, (-8, 0, 0), True)
    )
    frame.subtract(frame)
    assert read_dense(frame, (16, 8, 8)).max() == 0
    for method in (frame.add, frame.subtract):
        with pytest.raises(TypeError):
            method(None)
        with pytest.raises(TypeError):
            method(frame, 0.5)


@pytest.mark.parametrize(
    "box",
    [
        (0, 0, 0, 7, 7, 7),
        (3, 5, 2, 17, 9, 30),
        (0, 0, 0, 7, I64_MAX, I64_MAX),
        (I64_MIN, I64_MIN, I64_MIN, I64_MAX, I64_MAX, I64_MAX),
        (-5, -5, -5, -1, 40, 40),
        (10, 0, 0, 9, 15, 31),
        (I64_MAX, I64_MAX, I64_MAX, I64_MAX, I64_MAX, I64_MAX),
    ],
)
def test_clip_matches_reference(box):
    dense = random_dense(4, (24, 16, 32), 0.6, 0.4)
    frame = to_frame(dense)
    assert frame.clip(*box) is None
    want = ref_clip(dense, box[:3], box[3:])
    np.testing.assert_array_equal(read_dense(frame, (24, 16, 32)), want)


@pytest.mark.parametrize("density", [0.05, 0.6, 0.95])
@pytest.mark.parametrize("name, counts", [("remove_occluded", 1), ("remove_orphaned", 64)])
def test_cleanup_matches_reference(name, counts, density):
    dense = random_dense(5, (16, 24, 16), 0.8, density)
    frame = to_frame(dense)
    assert getattr(frame, name)() is None
    np.testing.assert_array_equal(read_dense(frame, (16, 24, 16)), ref_remove(dense, counts))
