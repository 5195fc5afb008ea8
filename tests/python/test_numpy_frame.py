"""frame_from_numpy: shape and axis checks, the axis permutation, channel
conversion for float and byte arrays, and strided input."""
import itertools

import numpy as np
import pytest

import zova_encoder_py as z

AXIS_MSG = 'Invalid axis, must be one of "x", "y", or "z"'
BRICK_MSG = "Frame dimensions are not multiples of the brick size (8)"


def voxels(frame, shape):
    """Every voxel of a frame of the given size, as a dict of filled ones."""
    out = {}
    for pos in itertools.product(*(range(n) for n in shape)):
        v = frame.get_voxel(*pos)
        if v is not None:
            out[pos] = v
    return out


def assert_extent(frame, shape):
    frame.get_voxel(shape[0] - 1, shape[1] - 1, shape[2] - 1)
    for axis in range(3):
        pos = [0, 0, 0]
        pos[axis] = shape[axis]
        with pytest.raises(IndexError):
            frame.get_voxel(*pos)


@pytest.mark.parametrize("axes", list(itertools.permutations("xyz")))
@pytest.mark.parametrize("dtype", [np.uint8, np.float32])
def test_axis_permutation(axes, dtype):
    rng = np.random.default_rng(1)
    shape = (16, 8, 24)
    colours = rng.integers(0, 256, size=shape + (4,), dtype=np.uint8)
    colours[..., 3] = rng.random(shape) < 0.5
    array = colours if dtype == np.uint8 else (colours / np.float32(255)).astype(np.float32)
    # A tiny margin keeps float channel c/255 * 255 from truncating to c - 1.
    if dtype == np.float32:
        array[..., :3] += np.float32(1e-4)
    frame = z.frame_from_numpy(array, *axes)
    # lrAxis names the array axis that becomes x, udAxis y, fbAxis z.
    source = ["xyz".index(a) for a in axes]
    frame_shape = tuple(shape[a] for a in source)
    assert_extent(frame, frame_shape)
    expected = {}
    for triple in zip(*np.nonzero(colours[..., 3])):
        pos = tuple(int(triple[a]) for a in source)
        expected[pos] = tuple(int(c) for c in colours[triple][:3])
    assert voxels(frame, frame_shape) == expected


def test_element_lands_where_axes_say():
    # lrAxis "y", udAxis "x": 8 wide, 16 high; element (i, j, k) at x = j, y = i, z = k.
    array = np.zeros((16, 8, 8, 4), dtype=np.float32)
    array[11, 3, 5] = (1.0, 0.5, 0.0, 1.0)
    frame = z.frame_from_numpy(array, lrAxis="y", udAxis="x")
    assert_extent(frame, (8, 16, 8))
    assert voxels(frame, (8, 16, 8)) == {(3, 11, 5): (255, 127, 0)}


NAN = float("nan")


@pytest.mark.parametrize(
    "element, expected",
    [
        ((0.5, 0.5, 0.5, 0.003), None),  # alpha * 255 = 0.765 truncates to 0
        ((0.5, 0.5, 0.5, 0.004), (127, 127, 127)),
        ((0.5, 0.5, 0.5, 0.0), None),
        ((0.5, 0.5, 0.5, -3.0), None),
        ((0.5, 0.5, 0.5, NAN), None),
        ((0.5, 0.5, 0.5, 7.0), (127, 127, 127)),  # alpha above 1 is clamped, still filled
        ((1.5, -0.2, 0.5, 1.0), (255, 0, 127)),
        ((0.999, 0.0039, 0.004, 1.0), (254, 0, 1)),  # truncated toward zero
        ((NAN, 1.0, NAN, 1.0), (0, 255, 0)),
        ((-np.inf, np.inf, 1.0, 1.0), (0, 255, 255)),
    ],
)
def test_float_channel_conversion(element, expected):
    array = np.zeros((8, 8, 8, 4), dtype=np.float32)
    array[2, 3, 4] = element
    frame = z.frame_from_numpy(array)
    assert frame.get_voxel(2, 3, 4) == expected
    assert voxels(frame, (8, 8, 8)) == ({} if expected is None else {(2, 3, 4): expected})


@pytest.mark.parametrize(
    "element, expected",
    [((200, 100, 50, 1), (200, 100, 50)), ((0, 0, 0, 255), (0, 0, 0)), ((9, 9, 9, 0), None)],
)
def test_byte_elements(element, expected):
    array = np.zeros((8, 8, 8, 4), dtype=np.uint8)
    array[7, 0, 6] = element
    assert z.frame_from_numpy(array).get_voxel(7, 0, 6) == expected


@pytest.mark.parametrize(
    "dtype, element, expected",
    [
        (np.float64, (0.5, 1.0, 0.25, 1.0), (127, 255, 63)),
        (np.int64, (1, 2, 0, 1), (255, 255, 0)),  # converted to float: 1 or more is 255
        (np.int64, (300, 0, 0, 0), None),
        (np.uint16, (0, 1, 0, 5), (0, 255, 0)),
        (np.int8, (1, 0, 0, 1), (255, 0, 0)),  # not uint8, so the float path
    ],
)
def test_other_types_take_the_float_path(dtype, element, expected):
    array = np.zeros((8, 8, 8, 4), dtype=dtype)
    array[1, 2, 3] = element
    assert z.frame_from_numpy(array).get_voxel(1, 2, 3) == expected


def test_nested_list_is_converted():
    array = np.zeros((8, 8, 8, 4)).tolist()
    array[0][1][2] = [0.5, 0.25, 1.0, 1.0]
    assert z.frame_from_numpy(array).get_voxel(0, 1, 2) == (127, 63, 255)


@pytest.mark.parametrize("dtype", [np.uint8, np.float32])
@pytest.mark.parametrize(
    "view",
    [
        lambda a: a[::2, 1::2, ::3, :4],  # every other element along the grid axes
        lambda a: a[:16, :8, :24, ::2],  # channels two apart
        lambda a: np.transpose(a[:24, :16, :8, :4], (1, 0, 2, 3)),
        lambda a: a[::-1, :16, 8:32, :4],  # negative stride
    ],
)
def test_strided_arrays_are_read_through_their_strides(dtype, view):
    rng = np.random.default_rng(3)
    base = rng.integers(0, 256, size=(32, 32, 48, 8), dtype=np.uint8)
    base[..., 3] = rng.random((32, 32, 48)) < 0.4
    base[..., 6] = base[..., 3]  # the alpha when channels are two apart
    if dtype == np.float32:
        base = (base.astype(np.float32) + np.float32(0.01)) / np.float32(255)
    strided = view(base)
    assert not strided.flags.c_contiguous
    copy = np.ascontiguousarray(strided)
    shape = strided.shape[:3]
    a = voxels(z.frame_from_numpy(strided), shape)
    assert a and a == voxels(z.frame_from_numpy(copy), shape)


@pytest.mark.parametrize(
    "shape, message",
    [
        ((8, 8, 8, 3), "Last dimension of input must be 4 (for vec4)"),
        ((8, 8, 8), "Input must be 4-dimensional (3 dimensional grid of vec4's)s"),
        ((8, 8, 8, 4, 1), "Input must be 4-dimensional (3 dimensional grid of vec4's)s"),
        ((12, 8, 8, 4), BRICK_MSG),
        ((8, 8, 4, 4), BRICK_MSG),
    ],
)
@pytest.mark.parametrize("dtype", [np.uint8, np.float32])
def test_shape_checks(shape, message, dtype):
    with pytest.raises(ValueError) as err:
        # A bad axis as well: shape checks come first.
        z.frame_from_numpy(np.zeros(shape, dtype=dtype), "X")
    assert str(err.value) == message


@pytest.mark.parametrize("shape", [(0, 8, 8, 4), (8, 8, 0, 4)])
@pytest.mark.parametrize("dtype", [np.uint8, np.float32])
def test_zero_extent_gives_an_empty_frame(shape, dtype):
    frame = z.frame_from_numpy(np.ones(shape, dtype=dtype), "z", "x", "y")
    with pytest.raises(IndexError):
        frame.get_voxel(0, 0, 0)


@pytest.mark.parametrize(
    "axes, message",
    [
        (("X", "y", "z"), AXIS_MSG),
        (("x", "xy", "z"), AXIS_MSG),
        (("x", "y", ""), AXIS_MSG),
        (("x", "x", "Q"), AXIS_MSG),  # all three are parsed before the distinct check
        (("x", "x", "z"), "Axes must be distinct"),
        (("z", "y", "z"), "Axes must be distinct"),
    ],
)
def test_axis_checks(axes, message):
    with pytest.raises(ValueError) as err:
        z.frame_from_numpy(np.zeros((8, 8, 8, 4), dtype=np.float32), *axes)
    assert str(err.value) == message
