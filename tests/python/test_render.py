"""ZOVAframe.render: the flat projection equals a plain NumPy one for every
view; shading covers the same pixels."""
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
