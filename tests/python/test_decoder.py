"""ZOVAdecoder: every frame and the audio equal the native decoder's, in any
order; properties, errors, the closed state and threads."""
import threading

import numpy as np
import pytest

import zova_encoder_py as z
from native_reference import decode_file

N_FRAMES = 8
GOP = 3
SIZE = (24, 16, 32)


def scene(t):
    """A sphere shell moving through a 24 x 16 x 32 volume, colours by position."""
    x, y, w = np.meshgrid(*(np.arange(n) for n in SIZE), indexing="ij")
    d = np.sqrt((x - 8 - t) ** 2 + (y - 8) ** 2 + (w - 14 + t / 2) ** 2)
    a = np.zeros(SIZE + (4,), np.uint8)
    shell = np.abs(d - 6) < 1.2
    a[shell] = np.stack([x * 10 + t, y * 15, w * 7, np.full_like(x, 255)], -1)[shell]
    a[2:5, 1:4, 20 + t % 4:24 + t % 4] = (200, 30, 90, 255)  # a box that slides
    a[20, 14, 2 + t % 3] = (9, 9, 9, 255)  # a lone voxel
    return z.frame_from_numpy(a)


AUDIO_FRAMES = 125  # per video frame: stereo 16-bit, 4 bytes each
PCM = (np.arange(N_FRAMES * AUDIO_FRAMES * 4) * 37 % 256).astype(np.uint8)


def encode(path, mv, with_audio):
    enc = z.ZOVAencoder(*SIZE, 24.0, audioParams=(2, 100, 2) if with_audio else None,
                        gopSize=GOP, motionVectors=mv, vqRangeCutoff=0.25, vqMaxCentroids=40,
                        outputPath=str(path))
    for t in range(N_FRAMES):
        enc.encode(scene(t))
        if with_audio:
            enc.accept_audio_frames(PCM[t * 4 * AUDIO_FRAMES:(t + 1) * 4 * AUDIO_FRAMES])
    enc.finish()
    return path


@pytest.fixture(scope="module", params=[("off", True), ("fast", False), ("full", True)],
                ids=lambda p: f"{p[0]}-{'audio' if p[1] else 'silent'}")
def clip(request, tmp_path_factory):
    mv, with_audio = request.param
    path = encode(tmp_path_factory.mktemp("dec") / f"{mv}.zova", mv, with_audio)
    frames, floats, raw = decode_file(path)
    return {"path": str(path), "mv": mv, "audio": with_audio, "frames": frames,
            "floats": floats, "raw": raw}


def test_frames_equal_the_native_decoder_in_any_order(clip):
    native = clip["frames"]
    assert len(native) == N_FRAMES and all(f[..., 3].any() for f in native)
    with z.ZOVAdecoder(clip["path"]) as d:
        in_order = [f.to_numpy() for f in d]
        assert all(np.array_equal(a, b) for a, b in zip(in_order, native))
        order = np.random.default_rng(7).permutation(N_FRAMES).tolist() + [5, 5, 0, 7, 1]
        for k in order:
            assert np.array_equal(d.decode(k).to_numpy(), native[k]), k
        for k in range(1, N_FRAMES + 1):
            assert np.array_equal(d.decode(-k).to_numpy(), native[N_FRAMES - k]), -k


def test_audio_equals_the_native_decoder(clip):
    with z.ZOVAdecoder(clip["path"]) as d:
        floats, raw = d.read_audio(), d.read_audio_raw()
    assert floats.dtype == np.float32 and isinstance(raw, bytes)
    if clip["audio"]:
        assert raw == PCM.tobytes()
        samples = np.frombuffer(PCM.tobytes(), "<i2").reshape(-1, 2)
        np.testing.assert_array_equal(floats, (samples / np.float32(32768)).astype(np.float32))
    else:
        assert floats.shape == (0, 0) and raw == b""
    np.testing.assert_array_equal(floats, clip["floats"])
    assert raw == clip["raw"]


def test_properties(clip):
    with z.ZOVAdecoder(clip["path"]) as d:
        assert (d.width, d.height, d.depth) == SIZE
        assert d.framerate == 24.0 and d.frame_count == len(d) == N_FRAMES
        assert d.has_audio is clip["audio"]
        expected_audio = {"sampleRate": 100, "numChannels": 2, "bitDepth": 16}
        assert d.audio_params == (expected_audio if clip["audio"] else {})
        assert list(d.encoding_params.items()) == [
            ("gopSize", GOP), ("vqRangeCutoff", float(np.float32(0.25))),
            ("vqMaxCentroids", 40), ("motionVectors", clip["mv"])]
        assert list(d.audio_params) == (list(expected_audio) if clip["audio"] else [])


def scribble(frame):
    for x in range(0, 24, 3):
        for y in range(16):
            frame.set_voxel(x, y, 0, (1, 2, 3))
            frame.set_voxel(x, y, 14, None)


# Every way to change a frame in place; the decoder may still hold the frame
# it returned as the next frame's reference.
CHANGES = {
    "set_voxel": scribble,
    "add": lambda f: f.add(scene(5), 3, 0, 0),
    "add itself": lambda f: f.add(f, 8, 0, 0),
    "subtract": lambda f: f.subtract(scene(0), 1, 0, 0),
    "clip": lambda f: f.clip(0, 0, 0, 10, 10, 10),
    "remove_occluded": lambda f: f.remove_occluded(),
    "remove_orphaned": lambda f: f.remove_orphaned(),
}


@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES.keys())
def test_returned_frames_are_the_callers_own(clip, change):
    native = clip["frames"]
    with z.ZOVAdecoder(clip["path"]) as d:
        for k in (0, 1):  # an I-frame, then the P-frame that the next one needs
            mine = d.decode(k)
            change(mine)
            assert not np.array_equal(mine.to_numpy(), native[k])
            assert np.array_equal(d.decode(k + 1).to_numpy(), native[k + 1])
            assert np.array_equal(d.decode(k).to_numpy(), native[k])


def test_threads_share_one_decoder(clip):
    native = clip["frames"]
    wrong = []
    with z.ZOVAdecoder(clip["path"]) as d:
        def work(seed):
            for k in np.random.default_rng(seed).integers(0, N_FRAMES, 12):
                if not np.array_equal(d.decode(int(k)).to_numpy(), native[k]):
                    wrong.append(int(k))
        threads = [threading.Thread(target=work, args=(s,)) for s in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert wrong == []


@pytest.mark.parametrize("threads", [1, 2, 5, 0])
def test_frames_do_not_depend_on_threads(clip, threads):
    with z.ZOVAdecoder(clip["path"], threads=threads) as d:
        assert all(np.array_equal(f.to_numpy(), n) for f, n in zip(d, clip["frames"]))


def test_threads_is_checked_and_keyword_only(clip):
    with pytest.raises(ValueError, match=r"threads must be in the range"):
        z.ZOVAdecoder(clip["path"], threads=-1)
    with pytest.raises(TypeError):
        z.ZOVAdecoder(clip["path"], 2)


def test_index_errors(tmp_path):
    path = encode(tmp_path / "idx.zova", "fast", False)
    with z.ZOVAdecoder(str(path)) as d:
        for bad in (N_FRAMES, N_FRAMES + 100, -N_FRAMES - 1):
            with pytest.raises(IndexError, match="frame index out of range"):
                d.decode(bad)
        assert np.array_equal(d.decode(-N_FRAMES).to_numpy(), d.decode(0).to_numpy())


def test_use_after_close_raises(tmp_path):
    path = encode(tmp_path / "closed.zova", "fast", True)
    d = z.ZOVAdecoder(str(path))
    frames = iter(d)
    next(frames)
    d.close()
    d.close()  # closing twice is harmless
    uses = [
        lambda: d.decode(0), lambda: len(d), lambda: d.width, lambda: d.height,
        lambda: d.depth, lambda: d.framerate, lambda: d.frame_count, lambda: d.has_audio,
        lambda: d.audio_params, lambda: d.encoding_params, lambda: iter(d),
        lambda: next(frames), d.read_audio, d.read_audio_raw, d.__enter__,
    ]
    for use in uses:
        with pytest.raises(ValueError, match="^decoder is closed$"):
            use()
    with z.ZOVAdecoder(str(path)) as d2:
        assert len(d2) == N_FRAMES
    with pytest.raises(ValueError, match="decoder is closed"):
        d2.decode(0)


def test_missing_and_damaged_files(tmp_path):
    with pytest.raises(FileNotFoundError, match="nothing.zova"):
        z.ZOVAdecoder(str(tmp_path / "nothing.zova"))
    path = encode(tmp_path / "whole.zova", "fast", False)
    cut = tmp_path / "cut.zova"
    cut.write_bytes(path.read_bytes()[:50])
    with pytest.raises(RuntimeError, match=r"ZOVA function failed with code \d+ \("):
        z.ZOVAdecoder(str(cut))
