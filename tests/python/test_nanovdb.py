"""save_to_nvdb and frame_from_nvdb: round trips, axis orders, checks and failures."""
import itertools

import numpy as np
import pytest

import zova_encoder_py as z

AXIS_MSG = 'Invalid axis, must be one of "x", "y", or "z"'


def failure(code, text):
    return f"ZOVA function failed with code {code} ({text})"


def scattered_volume(shape, seed=3):
    """A float32 RGBA array with scattered filled voxels of byte-exact colours."""
    rng = np.random.default_rng(seed)
    volume = np.zeros(shape + (4,), np.float32)
    filled = rng.random(shape) < 0.05
    colours = rng.integers(0, 256, size=shape + (3,)) / 255.0
    volume[..., :3] = np.where(filled[..., None], colours, 0.0)
    volume[..., 3] = filled
    return volume


def voxels_of(frame, shape):
    return {
        (x, y, z_): frame.get_voxel(x, y, z_)
        for x in range(shape[0])
        for y in range(shape[1])
        for z_ in range(shape[2])
        if frame.get_voxel(x, y, z_) is not None
    }


def expected_voxels(volume):
    out = {}
    for (x, y, z_) in zip(*np.nonzero(volume[..., 3])):
        rgb = np.floor(volume[x, y, z_, :3] * 255.0 + 1e-3).astype(int)
        out[(int(x), int(y), int(z_))] = tuple(int(c) for c in rgb)
    return out


def test_surface():
    assert "Save frame to a NanoVDB file" in z.ZOVAframe.save_to_nvdb.__doc__
    assert "Create frame from NVDB file" in z.frame_from_nvdb.__doc__
    assert "per grid axis" in z.frame_from_nvdb.__doc__


def test_round_trip_default_box(tmp_path):
    volume = scattered_volume((16, 24, 8))
    frame = z.frame_from_numpy(volume)
    path = str(tmp_path / "scene.nvdb")
    assert frame.save_to_nvdb(path) is None
    back = z.frame_from_nvdb(path, 0, 0, 0, 15, 23, 7)
    assert voxels_of(back, (16, 24, 8)) == expected_voxels(volume)
    with pytest.raises(IndexError):
        back.get_voxel(16, 0, 0)


@pytest.mark.parametrize("axes", list(itertools.permutations("xyz")))
def test_permuted_axes_match_a_plain_transpose(tmp_path, axes):
    # A box offset from the origin: each frame axis takes extent and lower
    # bound from the grid axis that becomes it.
    volume = scattered_volume((24, 16, 8), seed=5)
    path = str(tmp_path / "grid.nvdb")
    z.frame_from_numpy(volume).save_to_nvdb(path)
    lo = (8, 0, 0)
    hi = (23, 15, 7)
    frame = z.frame_from_nvdb(path, *lo, *hi, *axes)
    index = ["xyz".index(a) for a in axes]
    region = volume[8:24, 0:16, 0:8]
    transposed = np.transpose(region, index + [3])
    assert voxels_of(frame, transposed.shape[:3]) == expected_voxels(transposed)


@pytest.mark.parametrize(
    "axes, message",
    [
        (("x", "x", "z"), "Axes must be distinct"),
        (("w", "y", "z"), AXIS_MSG),
        (("x", "Y", "z"), AXIS_MSG),
        (("x", "y", ""), AXIS_MSG),
    ],
)
def test_axis_checks_come_before_the_file(axes, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        z.frame_from_nvdb("/nonexistent/file.nvdb", 0, 0, 0, 7, 7, 7, *axes)


def test_library_failures_are_runtime_errors(tmp_path):
    with pytest.raises(RuntimeError, match=r"code 4 \(file open\)"):
        z.frame_from_nvdb(str(tmp_path / "missing.nvdb"), 0, 0, 0, 7, 7, 7)
    with pytest.raises(RuntimeError, match=r"code 1 \(invalid arguments\)"):
        z.frame_from_nvdb(str(tmp_path / "missing.nvdb"), 0, 0, 0, -1, 7, 7)
    frame = z.ZOVAframe(8, 8, 8)
    frame.set_voxel(1, 2, 3, (4, 5, 6))
    with pytest.raises(RuntimeError, match=r"code 7 \(file write\)"):
        frame.save_to_nvdb(str(tmp_path / "no_dir" / "out.nvdb"))
    text = tmp_path / "text.nvdb"
    text.write_text("not a grid")
    with pytest.raises(RuntimeError, match=r"code 4 \(file open\)"):
        z.frame_from_nvdb(str(text), 0, 0, 0, 7, 7, 7)


def test_negative_box_and_short_extents(tmp_path):
    frame = z.ZOVAframe(16, 16, 16)
    frame.set_voxel(0, 0, 0, (9, 8, 7))
    path = str(tmp_path / "one.nvdb")
    frame.save_to_nvdb(path)
    around = z.frame_from_nvdb(path, -8, -8, -8, 7, 7, 7)
    assert around.get_voxel(8, 8, 8) == (9, 8, 7)
    assert around.get_voxel(0, 0, 0) is None
    flat = z.frame_from_nvdb(path, 0, 0, 0, 6, 7, 7)  # extent 7: no whole brick
    with pytest.raises(IndexError):
        flat.get_voxel(0, 0, 0)
