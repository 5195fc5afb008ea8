"""Failures as values: ZOVAError carries the status and the lines the failing
call logged; set_log_handler routes the lines; the default prints them as
before."""
import struct
import sys
import threading
import traceback

import pytest

import zova_encoder_py as z

MAGIC = "invalid ZOVA file - mismatched magic word"


@pytest.fixture
def not_zova(tmp_path):
    path = tmp_path / "not_zova.zova"
    path.write_bytes(b"x" * 200)
    return str(path)


@pytest.fixture
def handler():
    got = []
    z.set_log_handler(lambda level, line: got.append((level, line)))
    yield got
    z.set_log_handler(None)


def test_failure_carries_status_and_lines_into_the_traceback(not_zova, capfd):
    with pytest.raises(z.ZOVAError) as info:
        z.ZOVAdecoder(not_zova)
    e = info.value
    assert isinstance(e, RuntimeError)
    assert str(e) == "ZOVA function failed with code 2 (invalid input)"
    assert (e.status, e.lines) == (2, [MAGIC])
    assert MAGIC in "".join(traceback.format_exception(e))
    # The default output is unchanged.
    assert capfd.readouterr().out == f"ZOVA ERROR: {MAGIC}\n"


def test_lines_innermost_first(tmp_path):
    path = tmp_path / "record_outside.zova"
    encoder = z.ZOVAencoder(8, 8, 8, 30.0, outputPath=str(path))
    for _ in range(2):
        encoder.encode(z.ZOVAframe(8, 8, 8))
    encoder.finish()
    data = bytearray(path.read_bytes())
    (table,) = struct.unpack_from("<Q", data, 80)
    # Frame 1 far past the end, where frame 0's record then ends too.
    struct.pack_into("<Q", data, table + 8, 1 << 40)
    path.write_bytes(bytes(data))
    with z.ZOVAdecoder(str(path)) as decoder:
        with pytest.raises(z.ZOVAError) as info:
            decoder.decode(0)
    assert info.value.lines == [
        "invalid ZOVA file - frame record lies outside the file",
        "failed preparation for frame decoding",
    ]


def test_handler_takes_the_lines_and_none_restores_printing(not_zova, handler, capfd):
    with pytest.raises(z.ZOVAError):
        z.ZOVAdecoder(not_zova)
    assert handler == [("error", MAGIC)]
    assert capfd.readouterr().out == ""
    z.set_log_handler(None)
    with pytest.raises(z.ZOVAError):
        z.ZOVAdecoder(not_zova)
    assert capfd.readouterr().out == f"ZOVA ERROR: {MAGIC}\n"


def test_handler_gets_warnings_of_calls_that_succeed(tmp_path, handler):
    paths = []
    for rate in (30.0, 30.5):
        path = str(tmp_path / f"rate_{rate}.zova")
        encoder = z.ZOVAencoder(8, 8, 8, rate, outputPath=path)
        encoder.encode(z.ZOVAframe(8, 8, 8))
        encoder.finish()
        paths.append(path)
    z.concat(paths, str(tmp_path / "joined.zova"))
    assert handler == [("warning", "framerate mismatch for concatenated files")]


def test_a_failing_handler_does_not_break_the_call(not_zova, monkeypatch):
    def broken(level, line):
        raise ValueError("handler failed")

    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    z.set_log_handler(broken)
    try:
        with pytest.raises(z.ZOVAError) as info:
            z.ZOVAdecoder(not_zova)
        assert info.value.lines == [MAGIC]
    finally:
        z.set_log_handler(None)
    assert [str(u.exc_value) for u in unraisable] == ["handler failed"]


def test_set_log_handler_refuses_what_cannot_be_called():
    with pytest.raises(TypeError):
        z.set_log_handler(42)


def test_concurrent_calls_keep_their_own_lines(tmp_path):
    wrong_version = tmp_path / "wrong_version.zova"
    encoder = z.ZOVAencoder(8, 8, 8, 30.0, outputPath=str(wrong_version))
    encoder.encode(z.ZOVAframe(8, 8, 8))
    encoder.finish()
    data = bytearray(wrong_version.read_bytes())
    data[4:8] = bytes([0, 0, 2, 1])  # version 1.2.0.0
    wrong_version.write_bytes(bytes(data))
    not_zova = tmp_path / "not_zova.zova"
    not_zova.write_bytes(b"x" * 200)
    expected = {
        str(not_zova): [MAGIC],
        str(wrong_version): [
            "invalid ZOVA file - mismatched version! expected 1.1.0.x but got 1.2.0.0"
        ],
    }
    seen = []

    def open_many(path):
        for _ in range(50):
            try:
                z.ZOVAdecoder(path)
            except z.ZOVAError as e:
                seen.append(e.lines == expected[path])

    threads = [threading.Thread(target=open_many, args=(p,)) for p in expected]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(seen) == 100 and all(seen)
