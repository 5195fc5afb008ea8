"""Both file versions everywhere: each committed version 1.0 fixture reads,
and goes through every tool, exactly as the version 1.1 file it came from."""
import os

import numpy as np
import pytest

import zova_encoder_py as z

DATA = os.path.join(os.path.dirname(__file__), os.pardir, "container", "data")
PAIRS = [
    ("legacy_16cube_gop2_fast_audio_1_1.zova", "legacy_16cube_gop2_fast_audio_groups_of_3_1_0.zova"),
    ("legacy_24cube_gop3_full_1_1.zova", "legacy_24cube_gop3_full_groups_of_0_1_0.zova"),
]


@pytest.fixture(params=PAIRS, ids=["audio", "no_audio"])
def pair(request):
    return tuple(os.path.join(DATA, name) for name in request.param)


def test_decoder_reads_both_versions_alike(pair):
    current, legacy = (z.ZOVAdecoder(path) for path in pair)
    assert (current.version, legacy.version) == ("1.1.0.3", "1.0.0.0")
    assert len(current) == len(legacy)
    assert current.encoding_params == legacy.encoding_params
    assert current.audio_params == legacy.audio_params
    # Backwards, so that every frame is a jump.
    for i in reversed(range(len(current))):
        assert np.array_equal(current.decode(i).to_numpy(), legacy.decode(i).to_numpy()), i
    assert current.read_audio_raw() == legacy.read_audio_raw()


def test_metadata_of_both_versions(pair):
    assert z.get_metadata(pair[0]) == z.get_metadata(pair[1])


@pytest.mark.parametrize("tool", ["transcode", "resample", "split", "concat", "dump"])
def test_tools_give_the_same_output_for_both_versions(pair, tool, tmp_path):
    outputs = []
    for v, path in enumerate(pair):
        out = tmp_path / str(v)
        out.mkdir()
        if tool == "transcode":
            z.transcode(path, 3, "full", 0.1, 16, outPath=str(out / "t.zova"))
        elif tool == "resample":
            z.resample(path, 16, 8, 24, outPath=str(out / "r.zova"))
        elif tool == "split":
            z.split(path, 0.05, str(out))
        elif tool == "concat":
            z.concat([path, pair[0]], str(out / "c.zova"))
        else:
            z.dump(path, str(out))
        outputs.append({name: (out / name).read_bytes() for name in sorted(os.listdir(out))})
    assert outputs[0] and outputs[0] == outputs[1]
