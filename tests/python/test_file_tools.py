"""The file-tool functions: checks, messages, the metadata dictionary, and
progress callbacks that can cancel a tool."""
import os

import numpy as np
import pytest

import zova_encoder_py as z


def make_file(path, frames=6, framerate=30.0, audio=None, audio_per_frame=0, **params):
    """A small file of moving cubes; audio bytes count up from 0."""
    enc = z.ZOVAencoder(16, 16, 16, framerate, audioParams=audio, outputPath=str(path), **params)
    counter = 0
    for t in range(frames):
        array = np.zeros((16, 16, 16, 4), np.float32)
        array[t % 8:t % 8 + 6, 2:9, 3:12] = (0.8, 0.4, 0.1 + 0.05 * (t % 8), 1.0)
        enc.encode(z.frame_from_numpy(array))
        if audio:
            size = audio_per_frame * audio[0] * audio[2]
            enc.accept_audio_frames(np.arange(counter, counter + size).astype(np.uint8))
            counter += size
    enc.finish()
    return str(path)


def test_functions_are_registered_in_order_with_their_docstrings():
    names = [n for n in vars(z) if n in
             ("concat", "split", "upgrade", "transcode", "resample", "get_metadata", "dump")]
    assert names == [n for n in ("concat", "split", "upgrade", "transcode", "resample",
                                 "get_metadata", "dump") if hasattr(z, n)]
    assert z.concat.__doc__.splitlines()[-1] == "Concatenates multiple ZOVA files togethers"
    assert z.get_metadata.__doc__.splitlines()[-1] == (
        "Returns the metadata of an ZOVA file as a dictionary")


def test_metadata_without_audio_and_with_encoder_defaults(tmp_path):
    meta = z.get_metadata(make_file(tmp_path / "a.zova", frames=3, framerate=24.0))
    assert list(meta) == ["width", "height", "depth", "framerate", "frameCount", "duration",
                          "audioParams", "audioFrames", "encodingParams"]
    assert (meta["width"], meta["height"], meta["depth"]) == (16, 16, 16)
    assert meta["framerate"] == 24.0 and meta["frameCount"] == 3 and meta["duration"] == 0.125
    assert meta["audioParams"] == {} and meta["audioFrames"] == 0
    assert meta["encodingParams"] == {"gopSize": 30, "vqRangeCutoff": 0.05000000074505806,
                                      "vqMaxCentroids": 255, "motionVectors": "fast"}
    assert list(meta["encodingParams"]) == ["gopSize", "vqRangeCutoff", "vqMaxCentroids",
                                            "motionVectors"]
    assert all(type(meta[k]) is int for k in ("width", "frameCount", "audioFrames"))


def test_metadata_with_audio_and_other_parameters(tmp_path):
    path = make_file(tmp_path / "a.zova", frames=2, audio=(2, 48000, 2), audio_per_frame=700,
                     gopSize=4, motionVectors="off", vqMaxCentroids=12)
    meta = z.get_metadata(path)
    assert meta["audioParams"] == {"sampleRate": 48000, "numChannels": 2, "bitDepth": 16}
    assert list(meta["audioParams"]) == ["sampleRate", "numChannels", "bitDepth"]
    assert meta["audioFrames"] == 1400
    assert meta["encodingParams"]["motionVectors"] == "off"
    assert meta["encodingParams"]["vqMaxCentroids"] == 12


def test_metadata_refuses_other_versions(tmp_path):
    path = tmp_path / "old.zova"
    make_file(path, frames=1)
    data = bytearray(path.read_bytes())
    data[4] = 2  # 1.1.0.2, which the decoder still reads
    path.write_bytes(bytes(data))
    with pytest.raises(RuntimeError, match=r"^ZOVA function failed with code 2 \(invalid input\)$"):
        z.get_metadata(str(path))


@pytest.mark.parametrize("kwargs, message", [
    ({"gopSize": 0}, "GOP size must be positive"),
    ({"gopSize": 0, "vqMaxCentroids": 300}, "GOP size must be positive"),
    ({"vqRangeCutoff": -0.1}, r"Range cutoff must be in the range \[0.0, 1.0\]"),
    ({"vqRangeCutoff": 1.5, "vqMaxCentroids": 300}, r"Range cutoff must be in the range"),
    ({"vqMaxCentroids": 300}, r"^Max centroids must be in the range \[0, 255\]$"),
    ({"motionVectors": "slow"},
     r'Invalid motion vectors option, must be one of "off", "fast", or "full"'),
])
def test_transcode_checks_in_order(tmp_path, kwargs, message):
    out = tmp_path / "out.zova"
    with pytest.raises(ValueError, match=message):
        z.transcode(str(tmp_path / "missing.zova"), outPath=str(out), **kwargs)
    assert not out.exists()


def test_transcode_keeps_frames_audio_and_takes_new_parameters(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=5, audio=(1, 50, 2), audio_per_frame=13)
    out = str(tmp_path / "out.zova")
    z.transcode(src, 2, "full", 0.1, 40, out)
    meta = z.get_metadata(out)
    assert meta["frameCount"] == 5 and meta["audioFrames"] == 65
    assert meta["encodingParams"]["gopSize"] == 2
    assert meta["encodingParams"]["motionVectors"] == "full"
    with pytest.raises(TypeError):
        z.transcode(src, out)  # outPath has no default and comes last


@pytest.mark.parametrize("size, cutoff, message", [
    ((0, 8, 8), 0.25, "Frame dimensions are 0"),
    ((12, 8, 8), 0.25, r"Frame dimensions are not multiples of the brick size \(8\)"),
    ((8, 8, 8 << 30), 0.25, "Frame dimensions are too large for 32-bit indexing"),
    ((8, 8, 8), 1.0, r"alphaCutoff must be in the range \[0.0, 1.0\)"),
    ((8, 8, 8), -0.01, r"alphaCutoff must be in the range"),
    ((8, 8, 8), float("nan"), r"alphaCutoff must be in the range"),
    ((0, 8, 8), 1.0, "Frame dimensions are 0"),
])
def test_resample_checks_in_order(tmp_path, size, cutoff, message):
    out = tmp_path / "out.zova"
    with pytest.raises(ValueError, match=message):
        z.resample(str(tmp_path / "missing.zova"), *size, cutoff, str(out))
    assert not out.exists()


def test_resample_sizes_and_cutoffs(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=3, audio=(1, 20, 2), audio_per_frame=4)
    for cutoff in (0.0, 0.999, 0.25):
        out = str(tmp_path / f"out_{cutoff}.zova")
        z.resample(src, 32, 8, 24, cutoff, out)
        meta = z.get_metadata(out)
        assert (meta["width"], meta["height"], meta["depth"]) == (32, 8, 24)
        assert meta["frameCount"] == 3 and meta["audioFrames"] == 12
    z.resample(src, 8, 8, 8, outPath=str(tmp_path / "kw.zova"))
    with z.ZOVAdecoder(str(tmp_path / "out_0.25.zova")) as dec:
        assert len(dec) == 3


def test_split_pieces_and_refused_lengths(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=30, framerate=3.0)
    out = tmp_path / "pieces"
    out.mkdir()
    assert z.split(src, 4.0, str(out)) == 3
    assert [z.get_metadata(str(out / f"split_{i:04d}.zova"))["frameCount"] for i in range(3)] == [
        12, 12, 6]
    empty = tmp_path / "none"
    empty.mkdir()
    for length in (0.01, 0.0, -2.0, float("nan"), float("inf")):
        with pytest.raises(RuntimeError, match=r"code 2 \(invalid input\)"):
            z.split(src, length, str(empty))
    assert list(empty.iterdir()) == []


def test_concat_argument_types_and_doubling(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=4, audio=(1, 10, 1), audio_per_frame=3)
    out = str(tmp_path / "out.zova")
    with pytest.raises(TypeError):
        z.concat((src, src), out)
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type <class 'int'>"):
        z.concat([src, 3], out)
    with pytest.raises(RuntimeError, match=r"code 1 \(invalid arguments\)"):
        z.concat([], out)
    z.concat([src, src], out)
    meta = z.get_metadata(out)
    assert meta["frameCount"] == 8 and meta["audioFrames"] == 24


def test_dump_names(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=3)
    for name, suffix in (("plain", ""), ("slash", "/")):
        out = tmp_path / name
        out.mkdir()
        z.dump(src, str(out) + suffix)
        assert sorted(p.name for p in out.iterdir()) == [
            "frame_00000.nvdb", "frame_00001.nvdb", "frame_00002.nvdb"]
        assert z.frame_load(str(out / "frame_00002.nvdb")) is not None
    with pytest.raises(RuntimeError, match=r"code 4 \(file open\)"):
        z.dump(src, str(tmp_path / "missing_dir"))


def long_tools(tmp_path, src):
    """Each long tool, its frame total and the output a cancel must leave invalid."""
    pieces = tmp_path / "pieces"
    pieces.mkdir(exist_ok=True)
    frames = tmp_path / "frames"
    frames.mkdir(exist_ok=True)
    out = str(tmp_path / "out.zova")
    return [
        ("concat", 12, out, lambda **kw: z.concat([src, src], out, **kw)),
        ("split", 6, str(pieces / "split_0001.zova"),
         lambda **kw: z.split(src, 2 / 30, str(pieces), **kw)),
        ("transcode", 6, out, lambda **kw: z.transcode(src, outPath=out, gopSize=2, **kw)),
        ("resample", 6, out, lambda **kw: z.resample(src, 8, 24, 16, outPath=out, **kw)),
        ("dump", 6, None, lambda **kw: z.dump(src, str(frames), **kw)),
    ]


def test_progress_counts_up_to_the_total(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=6)
    for name, total, _, run in long_tools(tmp_path, src):
        calls = []
        run(progress=lambda done, all_: calls.append((done, all_)))
        assert calls == [(i, total) for i in range(1, total + 1)], name


class Stop(Exception):
    pass


def test_exception_in_progress_cancels_and_propagates(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=6)
    for name, _, output, run in long_tools(tmp_path, src):
        seen = []

        def progress(done, total):
            seen.append(done)
            if done == 3:
                raise Stop(name)

        with pytest.raises(Stop, match=name):
            run(progress=progress)
        assert seen == [1, 2, 3], name
        if output is not None:
            with pytest.raises(RuntimeError, match=r"code 2 \(invalid input\)"):
                z.get_metadata(output)  # its header stays zero


def test_progress_is_keyword_only(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=1)
    with pytest.raises(TypeError):
        z.dump(src, str(tmp_path), print)



def test_signal_cancels_a_tool_without_a_callable(tmp_path):
    """A signal handler that raises while the tool runs cancels it, as Ctrl-C does."""
    import signal
    src = make_file(tmp_path / "in.zova", frames=200)
    out = tmp_path / "out.zova"

    class Alarm(Exception):
        pass

    def handler(signum, frame):
        raise Alarm()

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.005)
        with pytest.raises(Alarm):
            z.transcode(src, outPath=str(out))
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    with pytest.raises(RuntimeError, match=r"code 2 \(invalid input\)"):
        z.get_metadata(str(out))


DATA = os.path.join(os.path.dirname(__file__), os.pardir, "container", "data")


@pytest.mark.parametrize("name", ["legacy_16cube_gop2_fast_audio", "legacy_24cube_gop3_full"])
def test_upgrade_gives_the_frames_and_audio_of_the_current_file(tmp_path, name):
    legacy = [f for f in os.listdir(DATA) if f.startswith(name) and f.endswith("_1_0.zova")][0]
    out = str(tmp_path / "upgraded.zova")
    z.upgrade(os.path.join(DATA, legacy), out)
    reference = os.path.join(DATA, name + "_1_1.zova")
    assert z.get_metadata(out) == z.get_metadata(reference)
    with z.ZOVAdecoder(out) as a, z.ZOVAdecoder(reference) as b:
        assert len(a) == len(b)
        for i in range(len(a)):
            assert np.array_equal(a.decode(i).to_numpy(), b.decode(i).to_numpy()), i
        assert a.read_audio_raw() == b.read_audio_raw()


def test_upgrade_refuses_a_current_file(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=1)
    with pytest.raises(RuntimeError, match=r"code 2 \(invalid input\)"):
        z.upgrade(src, str(tmp_path / "out.zova"))
    assert not (tmp_path / "out.zova").exists()


def test_outputs_do_not_depend_on_threads(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=6, audio=(1, 10, 2), audio_per_frame=3,
                    motionVectors="full")
    legacy = os.path.join(DATA, "legacy_16cube_gop2_fast_audio_groups_of_3_1_0.zova")

    def outputs(threads):
        """Every file the long tools write on `threads` threads, by name."""
        out = tmp_path / f"threads_{threads}"
        (out / "dump").mkdir(parents=True)
        z.concat([src, src], str(out / "concat.zova"), threads=threads)
        z.split(src, 2 / 30, str(out), threads=threads)
        z.upgrade(legacy, str(out / "upgrade.zova"), threads=threads)
        z.transcode(src, gopSize=2, outPath=str(out / "transcode.zova"), threads=threads)
        z.resample(src, 24, 8, 16, outPath=str(out / "resample.zova"), threads=threads)
        z.dump(src, str(out / "dump"), threads=threads)
        return {p.relative_to(out).as_posix(): p.read_bytes()
                for p in sorted(out.rglob("*")) if p.is_file()}

    first = outputs(1)
    assert len(first) == 4 + 3 + 6  # four files, three pieces, six frames
    for threads in (2, 5, 0):
        assert outputs(threads) == first, threads


def test_threads_is_checked_and_keyword_only(tmp_path):
    src = make_file(tmp_path / "in.zova", frames=1)
    out = str(tmp_path / "out.zova")
    calls = [
        lambda **kw: z.concat([src], out, **kw),
        lambda **kw: z.split(src, 1.0, str(tmp_path), **kw),
        lambda **kw: z.upgrade(src, out, **kw),
        lambda **kw: z.transcode(src, outPath=out, **kw),
        lambda **kw: z.resample(src, 8, 8, 8, outPath=out, **kw),
        lambda **kw: z.dump(src, str(tmp_path), **kw),
    ]
    for call in calls:
        for bad in (-1, 2**32):
            with pytest.raises(ValueError, match=r"threads must be in the range \[0, 4294967295\]"):
                call(threads=bad)
    assert not os.path.exists(out)
    with pytest.raises(TypeError):
        z.dump(src, str(tmp_path), None, 1)
