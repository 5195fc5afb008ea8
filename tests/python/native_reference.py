"""The library's own decoder, called through ctypes from the module's exported
C functions, as the reference the Python layer is checked against. Frames
come back as dense (X, Y, Z, 4) uint8 arrays built straight from the frame's
map and bricks."""
import ctypes

import numpy as np

import zova_encoder_py as z

EMPTY = 0xFFFFFFFF


class Frame(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_uint32), ("height", ctypes.c_uint32), ("depth", ctypes.c_uint32),
        ("map", ctypes.POINTER(ctypes.c_uint32)), ("firstFreeBrick", ctypes.c_uint32),
        ("bricksCap", ctypes.c_uint32), ("bricks", ctypes.c_void_p),
    ]


class FrameRef(ctypes.Structure):
    _fields_ = [("frameIdx", ctypes.c_uint64), ("frame", ctypes.POINTER(Frame))]


class Audio(ctypes.Structure):
    _fields_ = [("startFrame", ctypes.c_uint64), ("numFrames", ctypes.c_uint64),
                ("format", ctypes.c_uint32), ("data", ctypes.c_void_p)]


class Common(ctypes.Structure):
    """The leading fields of ZOVAdecoderCommon, the first member of ZOVAdecoder."""
    _fields_ = [
        ("width", ctypes.c_uint64), ("height", ctypes.c_uint64), ("depth", ctypes.c_uint64),
        ("framerate", ctypes.c_float), ("frameCount", ctypes.c_uint32),
        ("duration", ctypes.c_float), ("frameTable", ctypes.c_void_p),
        ("audioChunkTable", ctypes.c_void_p),
        ("gopSize", ctypes.c_uint32), ("motionVectors", ctypes.c_uint32),
        ("vqRangeCutoff", ctypes.c_float), ("vqMaxCentroids", ctypes.c_uint8 * 4),
        ("hasAudio", ctypes.c_uint8), ("reserved0", ctypes.c_uint8),
        ("numChannels", ctypes.c_uint16), ("sampleRate", ctypes.c_uint32),
        ("bytesPerSample", ctypes.c_uint16), ("reserved1", ctypes.c_uint16),
    ]


_lib = ctypes.CDLL(z.__file__)


def dense(frame):
    """A native frame as an (X, Y, Z, 4) RGBA array, empty voxels 0."""
    w, h, d = frame.width, frame.height, frame.depth
    out = np.zeros((8 * w, 8 * h, 8 * d, 4), np.uint8)
    cells = w * h * d
    if cells == 0 or frame.bricksCap == 0:
        return out
    slots = np.ctypeslib.as_array(frame.map, shape=(cells,))
    bricks = np.ctypeslib.as_array(
        (ctypes.c_uint32 * (frame.bricksCap * 512)).from_address(frame.bricks)
    ).reshape(frame.bricksCap, 8, 8, 8)  # [slot][z][y][x]
    for cell in np.flatnonzero(slots != EMPTY):
        bx, by, bz = cell % w, cell // w % h, cell // (w * h)
        v = bricks[slots[cell]].transpose(2, 1, 0)  # [x][y][z]
        rgba = np.stack([(v >> s) & 0xFF for s in (24, 16, 8, 0)], axis=-1).astype(np.uint8)
        rgba[rgba[..., 3] == 0] = 0
        out[8 * bx:8 * bx + 8, 8 * by:8 * by + 8, 8 * bz:8 * bz + 8] = rgba
    return out


def decode_file(path):
    """Every frame decoded in order, each against the one before, and the
    audio as float32 (frames, channels) and raw bytes."""
    dec = ctypes.create_string_buffer(16384)
    assert _lib.zova_decoder_create_from_file(dec, str(path).encode()) == 0
    try:
        common = Common.from_buffer(dec)
        count, channels = common.frameCount, common.numChannels
        frames, prev = [], None
        for k in range(count):
            out = Frame()
            have = prev is not None
            ref = FrameRef(k - 1 if k else 0, ctypes.pointer(prev) if have else None)
            status = _lib.zova_decoder_decode_frame(
                dec, ctypes.c_uint64(k), ctypes.c_uint64(1 if have else 0), ctypes.byref(ref),
                ctypes.byref(out))
            assert status == 0
            frames.append(dense(out))
            if prev is not None:
                _lib.zova_frame_destroy(ctypes.byref(prev))
            prev = out
        if prev is not None:
            _lib.zova_frame_destroy(ctypes.byref(prev))
        if not common.hasAudio:
            return frames, np.zeros((0, 0), np.float32), b""
        _lib.zova_decoder_audio_frames.restype = ctypes.c_uint64
        n = _lib.zova_decoder_audio_frames(dec)
        audio = []
        for fmt in (0, 1):  # float interleaved, raw
            a = Audio()
            assert _lib.zova_decoder_decode_audio(
                dec, ctypes.byref(a), ctypes.c_uint64(0), ctypes.c_uint64(n), fmt) == 0
            size = n * channels * (4 if fmt == 0 else common.bytesPerSample)
            audio.append(ctypes.string_at(a.data, size) if size else b"")
            _lib.zova_decoder_free_audio(dec, ctypes.byref(a))
        floats = np.frombuffer(audio[0], np.float32).reshape(n, channels)
        return frames, floats, audio[1]
    finally:
        _lib.zova_decoder_destroy(dec)

