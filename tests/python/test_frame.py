"""ZOVAframe: construction checks, voxel access, clone, and the single-frame file."""
import ctypes
import os

import numpy as np
import pytest

import zova_encoder_py as z

BRICK_MSG = "Frame dimensions are not multiples of the brick size (8)"


def test_module_surface():
    assert z.__doc__ == "ZOVA"
    assert z.ZOVAframe.__init__.__doc__.strip().endswith("Create a new Frame with specified dimensions")
    frame = z.ZOVAframe(8, 16, 24)
    assert (frame.width, frame.height, frame.depth) == (8, 16, 24)  # sizes in voxels


def test_native_functions_are_exported():
    # A native program can load the module and call the C interface directly.
    lib = ctypes.CDLL(z.__file__)
    lib.zova_get_error_string.restype = ctypes.c_char_p
    assert lib.zova_get_error_string(4) == b"file open"
    assert lib.zova_get_error_string(5) == b"unknown error"


@pytest.mark.parametrize(
    "dims, message",
    [
        ((8, 8, 8), None),
        ((2048, 2048, 1016), None),
        ((0, 8, 8), "Frame dimensions are 0"),
        ((8, 8, 0), "Frame dimensions are 0"),
        ((0, 12, 8), "Frame dimensions are 0"),  # the zero check runs first
        ((12, 8, 8), BRICK_MSG),
        ((8, 8, 20), BRICK_MSG),
        ((2048, 2048, 1024), "Frame is too large for 32-bit indexing"),
        ((2**32, 2**32, 2**32), "Frame is too large for 32-bit indexing"),  # wraps in 64 bits
    ],
)
def test_constructor_checks(dims, message):
    if message is None:
        z.ZOVAframe(*dims)
    else:
        with pytest.raises(ValueError) as err:
            z.ZOVAframe(*dims)
        assert str(err.value) == message


@pytest.mark.parametrize("dims", [(-8, 8, 8), (8.0, 8, 8), ("8", 8, 8), (2**64, 8, 8)])
def test_constructor_rejects_unconvertible_dimensions(dims):
    with pytest.raises(TypeError):
        z.ZOVAframe(*dims)


@pytest.fixture
def frame():
    # Not a cube, so that a bounds check on the wrong axis shows.
    return z.ZOVAframe(16, 8, 24)


def test_new_frame_is_empty(frame):
    assert frame.get_voxel(0, 0, 0) is None
    assert frame.get_voxel(15, 7, 23) is None


@pytest.mark.parametrize("pos", [(16, 0, 0), (0, 8, 0), (0, 0, 24), (2**63, 0, 0)])
def test_out_of_bounds_raise_index_error(frame, pos):
    with pytest.raises(IndexError, match="^Getting voxel out-of-bounds$"):
        frame.get_voxel(*pos)
    with pytest.raises(IndexError, match="^Setting voxel out-of-bounds$"):
        frame.set_voxel(*pos, (1, 2, 3))
    with pytest.raises(IndexError, match="^Setting voxel out-of-bounds$"):
        frame.set_voxel(*pos, None)


@pytest.mark.parametrize(
    "args",
    [
        (-1, 0, 0, (1, 2, 3)),
        (0, 0, 1.5, (1, 2, 3)),
        (0, 0, 0, (256, 0, 0)),
        (0, 0, 0, (0, -1, 0)),
        (0, 0, 0, (1, 2)),
        (0, 0, 0, (1, 2, 3, 4)),
        (0, 0, 0, "abc"),
    ],
)
def test_set_voxel_rejects_unconvertible_arguments(frame, args):
    with pytest.raises(TypeError):
        frame.set_voxel(*args)


@pytest.mark.parametrize("pos", [(-1, 0, 0), (0, 0.5, 0), (0, 0, None)])
def test_get_voxel_rejects_unconvertible_coordinates(frame, pos):
    with pytest.raises(TypeError):
        frame.get_voxel(*pos)


def test_set_get_round_trip(frame):
    frame.set_voxel(1, 2, 3, (10, 20, 30))
    frame.set_voxel(15, 7, 23, [255, 0, 128])  # a list works like a tuple
    frame.set_voxel(8, 0, 0, (0, 0, 0))  # black is still a filled voxel
    assert frame.get_voxel(1, 2, 3) == (10, 20, 30)
    assert frame.get_voxel(15, 7, 23) == (255, 0, 128)
    assert frame.get_voxel(8, 0, 0) == (0, 0, 0)
    assert frame.get_voxel(3, 2, 1) is None
    frame.set_voxel(1, 2, 3, None)
    assert frame.get_voxel(1, 2, 3) is None
    assert frame.get_voxel(15, 7, 23) == (255, 0, 128)


def test_clone_is_independent(frame):
    frame.set_voxel(4, 4, 4, (1, 2, 3))
    copy = frame.clone()
    copy.set_voxel(4, 4, 4, (9, 9, 9))
    copy.set_voxel(0, 0, 0, (5, 5, 5))
    assert frame.get_voxel(4, 4, 4) == (1, 2, 3)
    assert frame.get_voxel(0, 0, 0) is None
    assert copy.get_voxel(4, 4, 4) == (9, 9, 9)
    del frame
    assert copy.get_voxel(0, 0, 0) == (5, 5, 5)


def test_save_and_load_round_trip(tmp_path):
    rng = np.random.default_rng(7)
    colours = rng.integers(0, 256, size=(24, 16, 8, 4), dtype=np.uint8)
    colours[..., 3] = rng.random((24, 16, 8)) < 0.3
    frame = z.frame_from_numpy(colours)
    path = str(tmp_path / "frame.bin")
    frame.save(path)
    loaded = z.frame_load(path)
    for x in range(24):
        for y in range(16):
            for zz in range(8):
                assert loaded.get_voxel(x, y, zz) == frame.get_voxel(x, y, zz)
    with pytest.raises(IndexError):
        loaded.get_voxel(24, 0, 0)
    # A loaded frame can still be edited and grows its pool as needed.
    loaded.set_voxel(0, 15, 7, (1, 1, 1))
    assert loaded.get_voxel(0, 15, 7) == (1, 1, 1)


@pytest.mark.parametrize(
    "setup, message",
    [
        ("missing", "ZOVA function failed with code 4 (file open)"),
        ("short", "ZOVA function failed with code 2 (invalid input)"),
    ],
)
def test_frame_load_failures(tmp_path, setup, message):
    path = tmp_path / "frame.bin"
    if setup == "short":
        path.write_bytes(b"\0" * 10)
    with pytest.raises(RuntimeError) as err:
        z.frame_load(str(path))
    assert str(err.value) == message


@pytest.mark.parametrize("dims", [(8, 8, 8), (24, 16, 40), (0, 0, 0), (0, 8, 16)])
def test_empty_frame_save_and_load(tmp_path, dims):
    path = str(tmp_path / "empty.bin")
    # A frame of no cell comes from an array with a zero extent.
    z.frame_from_numpy(np.zeros((*dims, 4), np.float32)).save(path)
    loaded = z.frame_load(path)
    assert all(loaded.get_voxel(x, y, w) is None
               for x in range(dims[0]) for y in range(dims[1]) for w in range(dims[2]))
    if 0 not in dims:
        loaded.set_voxel(dims[0] - 1, 0, 0, (1, 2, 3))
        assert loaded.get_voxel(dims[0] - 1, 0, 0) == (1, 2, 3)


def test_save_failures(tmp_path):
    empty = z.ZOVAframe(8, 8, 8)
    empty.set_voxel(0, 0, 0, (1, 2, 3))
    with pytest.raises(RuntimeError, match=r"^ZOVA function failed with code 4 \(file open\)$"):
        empty.save(str(tmp_path / "no-such-dir" / "frame.bin"))
