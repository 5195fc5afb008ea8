"""ZOVAencoder: argument checks, the file it writes, audio, and its lifecycle."""
import gc
import struct

import numpy as np
import pytest

import zova_encoder_py as z

HEADER = struct.Struct("<5IfIfBxHIH2x4xQQIIfB3xQQ")
FIELDS = (
    "magic version width height depth framerate frameCount duration "
    "hasAudio numChannels sampleRate bytesPerSample audioChunkCount lastAudioChunkFrames "
    "gopSize motionVectors vqRangeCutoff vqMaxCentroids frameTableOffset audioChunkTableOffset"
).split()


def read_file(path):
    data = path.read_bytes()
    header = dict(zip(FIELDS, HEADER.unpack_from(data)))
    frames = struct.unpack_from(f"<{header['frameCount']}Q", data, header["frameTableOffset"])
    chunks = struct.unpack_from(
        f"<{header['audioChunkCount']}Q", data, header["audioChunkTableOffset"]
    )
    return data, header, frames, chunks


def scene(n, seed, fill=0.1):
    """A random float frame of n^3 voxels."""
    rng = np.random.default_rng(seed)
    array = rng.random((n, n, n, 4), dtype=np.float32)
    array[..., 3] = rng.random((n, n, n)) < fill
    return z.frame_from_numpy(array)


def occupied_bricks(n, frame):
    return sum(
        any(frame.get_voxel(x, y, w) is not None
            for x in range(bx, bx + 8) for y in range(by, by + 8) for w in range(bz, bz + 8))
        for bx in range(0, n, 8) for by in range(0, n, 8) for bz in range(0, n, 8)
    )


def test_file_with_frames_and_audio(tmp_path):
    path = tmp_path / "video.zova"
    enc = z.ZOVAencoder(16, 16, 16, 24.0, audioParams=(2, 100, 2), gopSize=2,
                        motionVectors="full", vqRangeCutoff=0.25, vqMaxCentroids=16,
                        outputPath=str(path))
    frames = [scene(16, seed) for seed in range(3)]
    audio = np.arange(1000, dtype=np.uint32).astype(np.uint8)  # 250 audio frames of 4 bytes
    enc.encode(frames[0])
    enc.accept_audio_frames(audio[:1000])  # two full chunks now, 50 frames waiting
    enc.encode(frames[1])
    enc.accept_audio_frames(audio[:40])  # 10 more frames
    enc.encode(frames[2])
    enc.finish()

    data, h, table, chunks = read_file(path)
    assert data[:4] == b"avoz" and data[4:8] == bytes([3, 0, 1, 1])
    assert (h["width"], h["height"], h["depth"]) == (16, 16, 16)
    assert h["framerate"] == 24.0 and h["frameCount"] == 3
    assert h["duration"] == struct.unpack("<f", struct.pack("<f", 3 / 24))[0]
    assert (h["hasAudio"], h["numChannels"], h["sampleRate"], h["bytesPerSample"]) == (1, 2, 100, 2)
    assert (h["gopSize"], h["motionVectors"], h["vqMaxCentroids"]) == (2, 2, 16)
    assert h["vqRangeCutoff"] == 0.25
    assert h["audioChunkCount"] == 3 and h["lastAudioChunkFrames"] == 60

    # Frame table: I P I, records in order, the first right after the header.
    offsets = [e & (2**56 - 1) for e in table]
    assert [e >> 56 for e in table] == [0, 1, 0]
    assert offsets[0] == 96 and offsets == sorted(offsets)
    for offset, frame in zip(offsets, frames):
        assert struct.unpack_from("<I", data, offset)[0] == occupied_bricks(16, frame)

    # Audio: two full chunks written between frames 0 and 1, the last partial
    # one at finish, after the last frame record; then the two tables.
    assert offsets[0] < chunks[0] < chunks[1] < offsets[1] < offsets[2] < chunks[2]
    assert data[chunks[0]:chunks[0] + 400] == audio[:400].tobytes()
    assert data[chunks[1]:chunks[1] + 400] == audio[400:800].tobytes()
    assert data[chunks[2]:chunks[2] + 240] == (audio[800:1000].tobytes() + audio[:40].tobytes())
    assert h["frameTableOffset"] == chunks[2] + 240
    assert h["audioChunkTableOffset"] == h["frameTableOffset"] + 3 * 8
    assert len(data) == h["audioChunkTableOffset"] + 3 * 8


def test_defaults_reach_the_header(tmp_path):
    path = tmp_path / "video.zova"
    enc = z.ZOVAencoder(64, 64, 64, 30.0, outputPath=str(path))
    enc.encode(scene(64, 5, fill=0.01))
    enc.finish()
    data, h, table, chunks = read_file(path)
    assert (h["gopSize"], h["motionVectors"], h["vqMaxCentroids"]) == (30, 1, 255)
    # The default is the single-precision 0.05.
    assert h["vqRangeCutoff"] == 0.05000000074505806
    assert data[72:76] == struct.pack("<f", 0.05)
    assert h["hasAudio"] == 0 and h["audioChunkCount"] == 0 and chunks == ()
    assert h["audioChunkTableOffset"] == len(data) == h["frameTableOffset"] + 8
    assert "vqRangeCutoff: float = 0.05000000074505806" in z.ZOVAencoder.__init__.__doc__


def test_positional_arguments(tmp_path):
    path = tmp_path / "video.zova"
    enc = z.ZOVAencoder(8, 8, 8, 10.0, None, 1, "off", 1.0, 0, str(path))
    frame = z.ZOVAframe(8, 8, 8)
    frame.set_voxel(1, 1, 1, (1, 2, 3))
    enc.encode(frame)
    enc.encode(frame)
    enc.finish()
    _, h, table, _ = read_file(path)
    assert (h["gopSize"], h["motionVectors"], h["vqRangeCutoff"], h["vqMaxCentroids"]) == (1, 0, 1.0, 0)
    assert [e >> 56 for e in table] == [0, 0]


BRICK_MSG = "Frame dimensions are not multiples of the brick size (8)"
MV_MSG = 'Invalid motion vectors option, must be one of "off", "fast", or "full"'
BASE = dict(width=64, height=64, depth=64, framerate=30.0)


@pytest.mark.parametrize(
    "overrides, message",
    [
        (dict(width=0, motionVectors="Fast"), "Frame dimensions are 0"),
        (dict(depth=0), "Frame dimensions are 0"),
        (dict(height=12, framerate=0.0), BRICK_MSG),
        (dict(width=2048, height=2048, depth=1024, framerate=-1.0),
         "Frame dimensions are too large for 32-bit indexing"),
        (dict(width=2**32, height=2**32, depth=2**32),
         "Frame dimensions are too large for 32-bit indexing"),
        (dict(framerate=0.0, gopSize=0), "Framerate must be positive"),
        (dict(framerate=-30.0), "Framerate must be positive"),
        (dict(gopSize=0, vqRangeCutoff=2.0), "GOP size must be positive"),
        (dict(vqRangeCutoff=1.01, vqMaxCentroids=256), "Range cutoff must be in the range [0.0, 1.0]"),
        (dict(vqRangeCutoff=-0.01), "Range cutoff must be in the range [0.0, 1.0]"),
        (dict(vqMaxCentroids=256, motionVectors="x"), "Max centroids must be in the range [0, 255]\n"),
        (dict(motionVectors="Fast"), MV_MSG),
        (dict(motionVectors=""), MV_MSG),
        (dict(motionVectors="full "), MV_MSG),
    ],
)
def test_constructor_checks_in_order(tmp_path, overrides, message):
    path = tmp_path / "video.zova"
    with pytest.raises(ValueError) as err:
        z.ZOVAencoder(**{**BASE, **overrides}, outputPath=str(path))
    assert str(err.value) == message
    assert not path.exists()  # nothing is created before the checks pass


@pytest.mark.parametrize(
    "overrides",
    [
        dict(width=2048, height=2048, depth=1016),
        dict(vqRangeCutoff=1.0),
        dict(vqRangeCutoff=0.0),
        dict(vqMaxCentroids=255),
        dict(audioParams=(1, 8000, 2)),
    ],
)
def test_constructor_accepts_bounds(tmp_path, overrides):
    path = tmp_path / "video.zova"
    enc = z.ZOVAencoder(**{**BASE, **overrides}, outputPath=str(path))
    del enc
    gc.collect()
    assert path.read_bytes() == bytes(96)  # dropped unfinished: aborted, header zero


@pytest.mark.parametrize(
    "overrides",
    [
        dict(width=-8),
        dict(gopSize=1.5),
        dict(gopSize=-1),
        dict(vqMaxCentroids=-1),
        dict(audioParams=(2, 48000)),
        dict(audioParams=(2, 48000, 2, 0)),
        dict(audioParams=(70000, 48000, 2)),
        dict(audioParams=(2, -1, 2)),
        dict(motionVectors=1),
    ],
)
def test_constructor_rejects_unconvertible_arguments(tmp_path, overrides):
    with pytest.raises(TypeError):
        z.ZOVAencoder(**{**BASE, **overrides}, outputPath=str(tmp_path / "video.zova"))


def test_output_path_is_required():
    with pytest.raises(TypeError):
        z.ZOVAencoder(64, 64, 64, 30.0)


@pytest.mark.parametrize(
    "overrides, path, message",
    [
        (dict(audioParams=(2, 0, 2)), "video.zova", "ZOVA function failed with code 1 (invalid arguments)"),
        ({}, "missing-dir/video.zova", "ZOVA function failed with code 4 (file open)"),
        # NaN and infinity pass this layer's comparisons; the library refuses them.
        (dict(framerate=float("nan")), "video.zova", "ZOVA function failed with code 1 (invalid arguments)"),
        (dict(framerate=float("inf")), "video.zova", "ZOVA function failed with code 1 (invalid arguments)"),
        (dict(vqRangeCutoff=float("nan")), "video.zova", "ZOVA function failed with code 1 (invalid arguments)"),
    ],
)
def test_library_refusals_at_create(tmp_path, overrides, path, message):
    with pytest.raises(RuntimeError) as err:
        z.ZOVAencoder(**{**BASE, **overrides}, outputPath=str(tmp_path / path))
    assert str(err.value) == message
    assert not (tmp_path / path).exists()


@pytest.fixture
def encoder(tmp_path):
    return z.ZOVAencoder(64, 64, 64, 30.0, audioParams=(2, 48000, 2),
                         outputPath=str(tmp_path / "video.zova"))


@pytest.mark.parametrize("dims", [(64, 64, 72), (72, 64, 64), (64, 56, 64), (8, 8, 8)])
def test_encode_checks_frame_size(encoder, dims):
    frame = z.ZOVAframe(*dims)
    frame.set_voxel(0, 0, 0, (1, 2, 3))
    with pytest.raises(ValueError, match="^Frame dimensions do not match encoder's$"):
        encoder.encode(frame)


def test_encode_none_is_a_type_error(encoder):
    # Refused by this layer before the frame is read.
    with pytest.raises(TypeError, match="^encode\\(\\) needs a ZOVAframe, not None$"):
        encoder.encode(None)


@pytest.mark.parametrize("pattern", ["E", "E.", ".E", ".EE."])
@pytest.mark.parametrize("gop", [1, 3])
def test_empty_frames_are_encoded(tmp_path, pattern, gop):
    path = tmp_path / "video.zova"
    enc = z.ZOVAencoder(16, 16, 16, 30.0, gopSize=gop, outputPath=str(path))
    frames = [z.ZOVAframe(16, 16, 16) if c == "E" else scene(16, i) for i, c in enumerate(pattern)]
    for frame in frames:
        enc.encode(frame)
    enc.finish()
    data, h, table, _ = read_file(path)
    assert h["frameCount"] == len(pattern)
    for entry, frame in zip(table, frames):
        # An empty frame's record holds a brick count of 0 and its bitmap alone.
        offset = entry & (2**56 - 1)
        assert struct.unpack_from("<I", data, offset)[0] == occupied_bricks(16, frame)


@pytest.mark.parametrize(
    "buf, error, message",
    [
        (np.zeros(4, dtype=np.uint8), None, None),
        (np.zeros(0, dtype=np.uint8), None, None),
        (np.zeros(4 * 48001, dtype=np.uint8), None, None),
        (list(range(8)), None, None),  # any array-like is cast to bytes
        (np.zeros(16, dtype=np.uint8)[::2], None, None),  # strided: copied
        (np.zeros(6, dtype=np.uint8), ValueError,
         "Frame buffer size does not match any multiple of a single frame size"),
        (np.zeros(2, dtype=np.int16), ValueError,  # cast element by element, not viewed
         "Frame buffer size does not match any multiple of a single frame size"),
        (np.zeros((2, 4), dtype=np.uint8), ValueError, "Frame buffer must be one-dimensional!"),
        (np.uint8(3), ValueError, "Frame buffer must be one-dimensional!"),
    ],
)
def test_audio_buffer_checks(encoder, buf, error, message):
    if error is None:
        encoder.accept_audio_frames(buf)
    else:
        with pytest.raises(error) as err:
            encoder.accept_audio_frames(buf)
        assert str(err.value) == message


@pytest.mark.parametrize(
    "size, error, message",
    [
        (0, RuntimeError, "ZOVA function failed with code 2 (invalid input)"),
        (4, ValueError, "Frame buffer size does not match any multiple of a single frame size"),
    ],
)
def test_audio_without_audio_configured(tmp_path, size, error, message):
    enc = z.ZOVAencoder(64, 64, 64, 30.0, outputPath=str(tmp_path / "video.zova"))
    with pytest.raises(error) as err:
        enc.accept_audio_frames(np.zeros(size, dtype=np.uint8))
    assert str(err.value) == message


def test_audio_frame_size_is_kept_to_16_bits(tmp_path):
    # 256 channels of 256 bytes: the frame size wraps to 0, so only an empty
    # buffer passes the check, and it adds nothing.
    enc = z.ZOVAencoder(8, 8, 8, 30.0, audioParams=(256, 1, 256),
                        outputPath=str(tmp_path / "video.zova"))
    enc.accept_audio_frames(np.zeros(0, dtype=np.uint8))
    with pytest.raises(ValueError, match="multiple of a single frame size"):
        enc.accept_audio_frames(np.zeros(65536, dtype=np.uint8))


def test_dropping_an_open_encoder_leaves_a_zero_header(tmp_path):
    path = tmp_path / "video.zova"
    enc = z.ZOVAencoder(16, 16, 16, 30.0, audioParams=(1, 10, 1), outputPath=str(path))
    frame = scene(16, 2)
    enc.encode(frame)
    enc.accept_audio_frames(np.ones(25, dtype=np.uint8))
    enc.encode(frame)
    del enc
    gc.collect()
    data = path.read_bytes()
    assert len(data) > 96 + 20 and data[:96] == bytes(96)


CALLS = [
    lambda e, f: e.encode(f),
    lambda e, f: e.accept_audio_frames(np.zeros(4, dtype=np.uint8)),
    lambda e, f: e.finish(),
]


@pytest.mark.parametrize("call", CALLS, ids=["encode", "accept_audio_frames", "finish"])
def test_calls_after_finish_are_refused(encoder, tmp_path, call):
    frame = scene(64, 3, fill=0.001)
    encoder.encode(frame)
    encoder.finish()
    before = (tmp_path / "video.zova").read_bytes()
    with pytest.raises(RuntimeError, match="^encoder is already finished$"):
        call(encoder, frame)
    del encoder
    gc.collect()
    assert (tmp_path / "video.zova").read_bytes() == before  # dropping it calls nothing


@pytest.mark.parametrize("call", CALLS, ids=["encode", "accept_audio_frames", "finish"])
def test_calls_after_a_failed_finish_are_refused(encoder, call):
    with pytest.raises(RuntimeError, match=r"^ZOVA function failed with code 2 \(invalid input\)$"):
        encoder.finish()  # no frame encoded
    with pytest.raises(RuntimeError, match="^encoder is already finished$"):
        call(encoder, scene(64, 3, fill=0.001))


def test_file_does_not_depend_on_threads(tmp_path):
    frames = [scene(24, seed, fill=0.3) for seed in range(4)]

    def encode(threads):
        path = tmp_path / f"threads_{threads}.zova"
        enc = z.ZOVAencoder(24, 24, 24, 30.0, gopSize=2, motionVectors="full",
                            outputPath=str(path), threads=threads)
        for frame in frames:
            enc.encode(frame)
        enc.finish()
        return path.read_bytes()

    first = encode(1)
    for threads in (2, 5, 0):
        assert encode(threads) == first, threads


def test_threads_is_checked_and_keyword_only(tmp_path):
    path = tmp_path / "never.zova"
    for bad in (-1, 2**32):
        with pytest.raises(ValueError, match=r"threads must be in the range \[0, 4294967295\]"):
            z.ZOVAencoder(16, 16, 16, 30.0, outputPath=str(path), threads=bad)
    assert not path.exists()
    with pytest.raises(TypeError):
        z.ZOVAencoder(16, 16, 16, 30.0, None, 30, "fast", 0.05, 255, str(path), 1)
