#!/usr/bin/env python3
"""Writes the browser tests' files into a folder: small encoded videos, the
native CPU decoder's frames (ZOVAframe.to_numpy()), audio (read_audio()) and
flat pictures (render(view, flat=True)) as raw .bin files, and damaged files
with the lines the native decoder logs for them (decoding from memory, as the
browser does). manifest.json lists everything.

    PYTHONPATH=build/python python3 tests/web/make_fixtures.py OUT_DIR
"""
import ctypes
import json
import os
import random
import struct
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, "python"))
import native_reference as nr  # noqa: E402
import zova_encoder_py as zova  # noqa: E402

lib = nr._lib
libc = ctypes.CDLL(None)
VIEWS = ("front", "back", "left", "right", "top", "bottom")
HEADER = struct.Struct("<IIIIIfIf B x H I H H I QQ I I f B 3x QQ")


class Writer(ctypes.Structure):
    _fields_ = [("cap", ctypes.c_uint64), ("buf", ctypes.POINTER(ctypes.c_uint8)),
                ("len", ctypes.c_uint64), ("writePos", ctypes.c_uint64)]


def rc_code(fn, data):
    w = Writer()
    assert lib.zova_buffer_writer_create(ctypes.byref(w), ctypes.c_uint64(0)) == 0
    buf = (ctypes.c_uint8 * max(len(data), 1)).from_buffer_copy(data or b"\0")
    status = fn(ctypes.c_uint64(len(data)), buf, ctypes.byref(w))
    out = ctypes.string_at(w.buf, w.len)
    lib.zova_buffer_writer_destroy(ctypes.byref(w))
    assert status == 0
    return out


def scene(size, t, dense=False):
    """A sphere shell drifting along x and a colour-graded box rising in y;
    `dense` adds a sparse lattice over the whole volume."""
    X, Y, Z = size
    v = np.zeros((X, Y, Z, 4), np.float32)
    x, y, z = np.meshgrid(np.arange(X), np.arange(Y), np.arange(Z), indexing="ij")
    c = (X * 0.4 + 2 * t, Y * 0.5, Z * 0.5)
    r = np.sqrt((x - c[0]) ** 2 + (y - c[1]) ** 2 + (z - c[2]) ** 2)
    shell = np.abs(r - min(X, Y, Z) * 0.3) < 1.2
    v[shell, 0] = x[shell] / X
    v[shell, 1] = 0.3 + 0.5 * y[shell] / Y
    v[shell, 2] = 1 - z[shell] / Z
    box = (x > 2) & (x < X // 3) & (y > 3 + t) & (y < Y // 2 + t) & (z > Z // 2) & (z < Z - 3)
    v[box, :3] = np.stack([0.9 * np.ones(box.sum()), (z[box] % 8) / 8, (x[box] % 5) / 5], -1)
    if dense:
        lattice = (x + 2 * y + 3 * z + t) % 7 == 0
        v[lattice, :3] = np.stack([(x[lattice] * 9 % 256) / 255, (y[lattice] * 13 % 256) / 255,
                                   (z[lattice] * 17 % 256) / 255], -1)
        shell |= lattice
    v[shell | box, 3] = 1.0
    return v


def encode(path, size, frames, gop, mv, audio=None, dense=False):
    """audio: (channels, rate, bytes per sample, audio frames per video frame)."""
    params = tuple(audio[:3]) if audio else None
    enc = zova.ZOVAencoder(*size, 30.0, audioParams=params, gopSize=gop, motionVectors=mv,
                           outputPath=path)
    rng = np.random.default_rng(7)
    for t in range(frames):
        enc.encode(zova.frame_from_numpy(scene(size, t, dense)))
        if audio:
            n = audio[3] * audio[0] * audio[2]
            pcm = rng.integers(0, 256, n, dtype=np.uint8)
            pcm[: audio[2]] = 0  # first sample 0
            pcm[audio[2]: 2 * audio[2]] = 0xFF  # then -1
            if audio[2] > 1:  # and the most negative sample
                pcm[2 * audio[2]: 3 * audio[2]] = [0] * (audio[2] - 1) + [0x80]
            enc.accept_audio_frames(pcm)
    enc.finish()


def read_header(data):
    return list(HEADER.unpack_from(data, 0))


def records(data):
    h = read_header(data)
    count, table = h[6], h[20]
    entries = struct.unpack_from(f"<{count}Q", data, table)
    out = []
    for k, e in enumerate(entries):
        off = e & ((1 << 56) - 1)
        end = (entries[k + 1] & ((1 << 56) - 1)) if k + 1 < count else table
        n = struct.unpack_from("<I", data, off)[0]
        out.append([e >> 56, n, rc_code(lib.zova_rc_decode, data[off + 4:end])])
    return out


def build(data, recs):
    """A file with `data`'s header fields and the given records, without audio."""
    h = read_header(data)
    body, table = bytearray(96), []
    for typ, n, payload in recs:
        table.append(len(body) | typ << 56)
        body += struct.pack("<I", n) + rc_code(lib.zova_rc_encode, payload)
    h[6] = len(recs)
    h[7] = len(recs) / h[5]
    h[8:13] = [0, 0, 0, 0, 0]  # no audio
    h[14] = h[15] = 0
    h[20] = len(body)  # frame table
    body += struct.pack(f"<{len(table)}Q", *table)
    h[21] = len(body)  # no audio chunk table: the end of the frame table
    HEADER.pack_into(body, 0, *h)
    return bytes(body)


class Captured:
    """Collects what the native library prints on standard output."""

    def __enter__(self):
        sys.stdout.flush()
        libc.fflush(None)
        self.file = tempfile.TemporaryFile()
        self.saved = os.dup(1)
        os.dup2(self.file.fileno(), 1)
        return self

    def __exit__(self, *exc):
        libc.fflush(None)
        os.dup2(self.saved, 1)
        os.close(self.saved)
        self.file.seek(0)
        self.lines = [l.decode() for l in self.file.read().splitlines()]
        self.file.close()

    def errors(self):
        return [l[len("ZOVA ERROR: "):] for l in self.lines if l.startswith("ZOVA ERROR: ")]


def native_outcome(data, frames_out=None):
    """Decodes `data` from memory frame by frame, in order, as the CPU decoder
    does: where it fails and the lines it logs, else None."""
    dec = ctypes.create_string_buffer(16384)
    buf = ctypes.create_string_buffer(data, len(data))
    with Captured() as cap:
        status = lib.zova_decoder_create_from_mem(dec, ctypes.c_uint64(len(data)), buf)
    if status:
        return {"frame": "open", "status": status, "lines": cap.errors()}
    try:
        count = nr.Common.from_buffer(dec).frameCount
        prev = None
        for k in range(count):
            out = nr.Frame()
            ref = nr.FrameRef(k - 1 if k else 0, ctypes.pointer(prev) if prev else None)
            with Captured() as cap:
                status = lib.zova_decoder_decode_frame(
                    dec, ctypes.c_uint64(k), ctypes.c_uint64(1 if prev else 0), ctypes.byref(ref),
                    ctypes.byref(out))
            if status:
                return {"frame": k, "status": status, "lines": cap.errors()}
            if frames_out is not None:
                frames_out.append(nr.dense(out))
            if prev is not None:
                lib.zova_frame_destroy(ctypes.byref(prev))
            prev = out
        if prev is not None:
            lib.zova_frame_destroy(ctypes.byref(prev))
        return None
    finally:
        lib.zova_decoder_destroy(dec)


def native_audio_error(data):
    dec = ctypes.create_string_buffer(16384)
    buf = ctypes.create_string_buffer(data, len(data))
    assert lib.zova_decoder_create_from_mem(dec, ctypes.c_uint64(len(data)), buf) == 0
    try:
        lib.zova_decoder_audio_frames.restype = ctypes.c_uint64
        n = lib.zova_decoder_audio_frames(dec)
        a = nr.Audio()
        with Captured() as cap:
            status = lib.zova_decoder_decode_audio(dec, ctypes.byref(a), ctypes.c_uint64(0),
                                                   ctypes.c_uint64(n), 0)
        if status == 0:
            lib.zova_decoder_free_audio(dec, ctypes.byref(a))
            return None
        return {"status": status, "lines": cap.errors()}
    finally:
        lib.zova_decoder_destroy(dec)


def patch(data, fmt, offset, *values):
    out = bytearray(data)
    struct.pack_into(fmt, out, offset, *values)
    return bytes(out)


def frame_entry(data, k):
    h = read_header(data)
    return h[20] + 8 * k, struct.unpack_from("<Q", data, h[20] + 8 * k)[0]


def damaged_files(clip):
    """Damaged versions of `clip` (a file with audio and P-frames)."""
    h = read_header(clip)
    size = len(clip)
    e1_at, e1 = frame_entry(clip, 1)
    e2_at, e2 = frame_entry(clip, 2)
    off1 = e1 & ((1 << 56) - 1)
    off0 = frame_entry(clip, 0)[1] & ((1 << 56) - 1)
    cases = {
        "short_header": clip[:50],
        "zero_header": bytes(96) + clip[96:],
        "version": patch(clip, "<I", 4, 0x01020000),
        "width_zero": patch(clip, "<I", 8, 0),
        "width_odd": patch(clip, "<I", 8, 12),
        "framerate_zero": patch(clip, "<f", 20, 0.0),
        "framecount_zero": patch(clip, "<I", 24, 0),
        "frame_table_outside": patch(clip, "<Q", 80, size + 8),
        "audio_table_outside": patch(clip, "<Q", 88, size - 4),
        "unknown_frame_type": patch(clip, "<Q", e1_at, (e1 & ((1 << 56) - 1)) | 7 << 56),
        "first_frame_predictive": patch(clip, "<Q", frame_entry(clip, 0)[0], off0 | 1 << 56),
        "record_outside": patch(clip, "<Q", e2_at, (size + 100) | (e2 >> 56) << 56),
        "record_too_short": patch(clip, "<Q", e1_at, (frame_entry(clip, 2)[1] & ((1 << 56) - 1)) - 2
                                  | (e1 >> 56) << 56),
        "stream_too_short": patch(clip, "<Q", e2_at, (off1 + 4 + 300) | (e2 >> 56) << 56),
        "brick_count_plus_one": patch(clip, "<I", off1, struct.unpack_from("<I", clip, off1)[0] + 1),
        "group_offset": patch(clip, "<Q", off0 + 4 + 518, 1 << 40),
        "frequencies_zero": clip[:off0 + 4] + bytes(514) + clip[off0 + 4 + 514:],
        "group_length_huge": patch(clip, "<Q", off0 + 4 + 518 + 8, 1 << 20),
    }
    return cases


def payload_damage(clip, seed):
    """`clip` rebuilt with one frame payload damaged under a valid range
    coder stream: bitmap, handles, the end, or brick bytes."""
    rng = random.Random(seed)
    recs = records(clip)
    r = recs[seed % 2]
    payload = bytearray(r[2])
    n = r[1]
    kind = seed % 4
    X, Y, Z = (read_header(clip)[i] // 8 for i in (2, 3, 4))
    bitmap = 4 * ((X * Y * Z + 31) // 32)
    if kind == 0:
        payload[rng.randrange(bitmap)] ^= 1 << rng.randrange(8)
    elif kind == 1:
        payload[bitmap + rng.randrange(2 * n)] ^= rng.randrange(1, 256)
    elif kind == 2:
        del payload[len(payload) - 1 - rng.randrange(40):]
    else:
        for _ in range(4):
            payload[bitmap + 2 * n + rng.randrange(len(payload) - bitmap - 2 * n)] ^= \
                rng.randrange(1, 256)
    r[2] = bytes(payload)
    return build(clip, recs)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    manifest = {"videos": [], "damaged": [], "renders": []}

    def save(name, array):
        with open(os.path.join(out, name), "wb") as f:
            f.write(np.ascontiguousarray(array).tobytes())
        return name

    clips = [
        # name, size, frames, gop, motion vectors, audio
        ("mv_off", (32, 32, 32), 4, 3, "off", (2, 8000, 2, 300)),
        ("mv_fast", (40, 32, 48), 5, 4, "fast", (1, 200, 3, 70)),
        ("mv_full", (32, 40, 32), 4, 4, "full", (3, 100, 1, 50)),
    ]
    for name, size, frames, gop, mv, audio in clips:
        encode(os.path.join(out, name + ".zova"), size, frames, gop, mv, audio)
    # More than 512 bricks: two scan workgroups and a level of block sums.
    encode(os.path.join(out, "many.zova"), (64, 64, 80), 2, 2, "fast", dense=True)
    # Empty P- and I-frames spliced in (the encoder refuses empty frames).
    with open(os.path.join(out, "mv_off.zova"), "rb") as f:
        clip = f.read()
    recs = records(clip)
    empty = bytes(4 * ((4 * 4 * 4 + 31) // 32))
    with open(os.path.join(out, "empty.zova"), "wb") as f:
        f.write(build(clip, [recs[0], [1, 0, empty], [0, 0, empty], recs[0], recs[1],
                             [1, 0, empty]]))

    for name in [s[0] for s in clips] + ["many", "empty"]:
        path = os.path.join(out, name + ".zova")
        with zova.ZOVAdecoder(path) as d:
            entry = {"file": name + ".zova", "frames": [], "bricks": [],
                     "width": d.width, "height": d.height, "depth": d.depth,
                     "frameCount": d.frame_count, "framerate": d.framerate,
                     "hasAudio": d.has_audio}
            for k in range(d.frame_count):
                frame = d.decode(k)
                entry["frames"].append(save(f"{name}.f{k}.bin", frame.to_numpy()))
                entry["bricks"].append(frame.num_bricks)
                if name == "mv_fast" and k == 2:
                    for view in VIEWS:
                        pic = frame.render(view, flat=True)
                        manifest["renders"].append({
                            "file": name + ".zova", "frame": k, "view": view,
                            "width": pic.shape[1], "height": pic.shape[0],
                            "pixels": save(f"{name}.f{k}.{view}.bin", pic)})
            if d.has_audio:
                audio = d.read_audio()
                entry["audio"] = save(name + ".audio.bin", audio.astype("<f4"))
                entry["audioFrames"] = audio.shape[0]
        manifest["videos"].append(entry)

    with open(os.path.join(out, "mv_fast.zova"), "rb") as f:
        clip = f.read()
    cases = list(damaged_files(clip).items())
    cases.append(("audio_sample_width", patch(clip, "<H", 40, 5)))
    for seed in range(8):
        cases.append((f"payload_{seed}", payload_damage(clip, seed)))
    for name, data in cases:
        fname = f"damaged_{name}.zova"
        with open(os.path.join(out, fname), "wb") as f:
            f.write(data)
        frames = []
        outcome = native_outcome(data, frames)
        case = {"file": fname, "name": name, "outcome": outcome,
                "exactLines": not name.startswith("payload_")}
        if outcome is None:
            case["frames"] = [save(f"damaged_{name}.f{k}.bin", fr) for k, fr in enumerate(frames)]
            case["audioError"] = native_audio_error(data)
        manifest["damaged"].append(case)

    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    print(f"wrote {len(manifest['videos'])} videos, {len(manifest['damaged'])} damaged files, "
          f"{len(manifest['renders'])} pictures to {out}")


if __name__ == "__main__":
    main()
