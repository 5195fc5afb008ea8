// "ZOVAdecoder": frames and audio of a file, read from Python. Decoding runs
// without the interpreter lock so that other Python threads keep running.
#include "decoder.hpp"
#include "call_log.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "params_dict.hpp"
#include "status.hpp"
#include "threads_keyword.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

// A plain C++ exception needs no interpreter lock, so this may be thrown inside the unlocked
// blocks below; unwinding takes the lock back before pybind11 turns it into ValueError.
[[noreturn]] void raise_closed() {
    throw std::invalid_argument("decoder is closed");
}

// Yields frames 0, 1, ... through the reader, so in-order reading costs one
// frame decode per frame.
struct FrameIterator {
    // Shared ownership keeps the decoder alive while an iterator exists, even after Python has
    // dropped its own reference to it.
    std::shared_ptr<Decoder> decoder;
    int64_t next = 0;
};

}  // namespace

// A thread count of 0 leaves the reader's default in place. The status is carried out of the
// unlocked block because raising a Python exception needs the interpreter lock.
Decoder::Decoder(const std::string& path, uint32_t threads) {
    ZOVAerror status;
    {
        py::gil_scoped_release unlocked;
        status = reader_.open_file(path.c_str());
        if (status == ZOVA_SUCCESS && threads != 0)
            status = reader_.set_thread_count(threads);
    }
    // The open status does not say why opening failed, so stat asks again: a missing path becomes
    // FileNotFoundError, built from the errno that stat has just set, and other failures go on to
    // check_status.
    struct stat st;
    if (status == ZOVA_ERROR_FILE_OPEN && stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, path.c_str());
        throw py::error_already_set();
    }
    check_status(status);
    open_ = true;
}

// The reader closes itself; the last reference is gone, so no other thread
// is inside a call.
Decoder::~Decoder() = default;

const ZOVAreaderInfo& Decoder::info() const {
    if (!open_)
        raise_closed();
    return reader_.info();
}

std::shared_ptr<Frame> Decoder::decode(int64_t i) {
    // The count is made signed so that a negative index can be added to it: with 10 frames, -1
    // gives 9 and -10 gives 0, while -11 gives -1 and is refused.
    const int64_t count = info().frameCount;
    const int64_t k = i < 0 ? i + count : i;
    if (k < 0 || k >= count)
        throw py::index_error("frame index out of range");
    zova::SharedFrame frame;
    ZOVAerror status;
    {
        // The interpreter lock is released before the mutex is taken, and destructors run in
        // reverse, so the mutex is free again before the interpreter lock is awaited. With the
        // order swapped, two threads could each hold the lock the other waits for.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested again under the mutex, because another thread may have closed the decoder since
        // info() was called above.
        if (!open_)
            raise_closed();
        status = reader_.decode(static_cast<uint64_t>(k), &frame);
    }
    check_status(status);
    return std::make_shared<Frame>(std::move(frame));
}

// The whole track decoded by the library, which checks the header's claims
// against the file before it allocates; Python's copy is made afterwards.
struct DecodedAudio {
    // Starts with null data, so the destructor frees nothing when decoding never stored any audio.
    ZOVAaudio audio{};
    uint64_t bytes = 0;
    // Freeing reads only the audio parameters, kept here since the decoder
    // may be closed by another thread once its lock is released.
    ZOVAdecoderCommon params{};
    // Runs on exceptions too, so the decoded track is also released when making the Python copy
    // fails.
    ~DecodedAudio() {
        if (audio.data != nullptr)
            zova_decoder_common_free_audio(&params, &audio);
    }
};

void Decoder::decode_audio(ZOVAaudioFormat format, DecodedAudio* out) {
    ZOVAerror status;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_)
            raise_closed();
        // The length is read under the same lock as the decode, so the range asked for is the
        // whole track of a reader that is still open.
        const uint64_t frames = reader_.info().audioFrames;
        status = reader_.decode_audio(&out->audio, 0, frames, format);
        const ZOVAaudioParams& params = reader_.info().audioParams;
        out->params.audioParams = params;
        // For 48000 frames of 2 channels with 2 bytes per sample, raw gives 192000 bytes and float
        // gives 384000.
        out->bytes = frames * params.numChannels *
                     (format == ZOVA_AUDIO_FORMAT_RAW ? params.bytesPerSample : sizeof(float));
    }
    check_status(status);
}

py::array_t<float> Decoder::read_audio() {
    // A copy, not a reference into the reader: decode_audio drops the interpreter lock, and the
    // channel count is still needed afterwards, when another thread may have closed the reader.
    const ZOVAaudioParams params = info().audioParams;
    if (params.hasAudio == 0)
        return py::array_t<float>(std::vector<py::ssize_t>{0, 0});
    DecodedAudio decoded;
    decode_audio(ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED, &decoded);
    py::array_t<float> out(
        std::vector<py::ssize_t>{static_cast<py::ssize_t>(decoded.audio.numFrames),
                                 static_cast<py::ssize_t>(params.numChannels)});
    // A track with no frames has nothing to copy, and its data pointer need not be valid for
    // memcpy.
    if (decoded.bytes != 0)
        std::memcpy(out.mutable_data(), decoded.audio.data, decoded.bytes);
    return out;
}

py::bytes Decoder::read_audio_raw() {
    if (info().audioParams.hasAudio == 0)
        return py::bytes();
    DecodedAudio decoded;
    decode_audio(ZOVA_AUDIO_FORMAT_RAW, &decoded);
    // The bytes object takes its own copy, so the library's buffer can be freed on return.
    return py::bytes(static_cast<const char*>(decoded.audio.data),
                     static_cast<py::ssize_t>(decoded.bytes));
}

void Decoder::close() {
    // Waits for a decode running in another thread to finish, without blocking the interpreter
    // meanwhile. A second close finds the flag cleared and does nothing, so closing by hand inside
    // a with block is fine.
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_)
        return;
    open_ = false;
    reader_.close();
}

void bind_decoder(py::module_& m) {
    py::class_<FrameIterator>(m, "ZOVAdecoderIterator")
        .def("__iter__", [](FrameIterator& it) -> FrameIterator& { return it; })
        .def(
            "__next__",
            [](FrameIterator& it) {
                // Going through info() on each step means that closing the decoder in
                // mid-iteration raises ValueError instead of ending the loop quietly.
                if (it.next >= static_cast<int64_t>(it.decoder->info().frameCount))
                    throw py::stop_iteration();
                // The position advances before the decode starts, so after a frame that fails,
                // another call to next goes on with the following frame.
                return it.decoder->decode(it.next++);
            },
            py::call_guard<CallLog>());

    // Held by shared_ptr so that an iterator can share ownership of the decoder with Python.
    py::class_<Decoder, std::shared_ptr<Decoder>>(m, "ZOVAdecoder")
        .def(py::init([](const std::string& path, int64_t threads) {
                 return std::make_shared<Decoder>(path, thread_count(threads));
             }),
             "Open a ZOVA file (version 1.1 or 1.0) for reading; threads: how many threads "
             "decode (the caller's included), 0 for the default",
             py::arg("path"), py::kw_only(), py::arg("threads") = 0, py::call_guard<CallLog>())
        .def_property_readonly(
            "version",
            [](const Decoder& d) {
                const uint32_t v = d.info().version;
                return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." +
                       std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
            },
            "The file's format version as stored, e.g. \"1.1.0.3\"")
        .def_property_readonly(
            "width", [](const Decoder& d) { return d.info().width; }, "Frame width in voxels")
        .def_property_readonly(
            "height", [](const Decoder& d) { return d.info().height; }, "Frame height in voxels")
        .def_property_readonly(
            "depth", [](const Decoder& d) { return d.info().depth; }, "Frame depth in voxels")
        .def_property_readonly(
            "framerate", [](const Decoder& d) { return static_cast<double>(d.info().framerate); },
            "Frames per second")
        .def_property_readonly(
            "frame_count", [](const Decoder& d) { return d.info().frameCount; }, "Number of frames")
        .def_property_readonly(
            "has_audio", [](const Decoder& d) { return d.info().audioParams.hasAudio != 0; },
            "Whether the file has an audio track")
        .def_property_readonly(
            "audio_params",
            [](const Decoder& d) { return audio_params_dict(d.info().audioParams); },
            "sampleRate, numChannels and bitDepth of the audio track; empty without audio")
        .def_property_readonly(
            "encoding_params",
            [](const Decoder& d) { return encoding_params_dict(d.info().encodingParams); },
            "gopSize, vqRangeCutoff, vqMaxCentroids and motionVectors the file was encoded with")
        .def("__len__", [](const Decoder& d) { return d.info().frameCount; })
        .def("decode", &Decoder::decode,
             "Decode frame i (negative counts from the end) into a new ZOVAframe of the caller's "
             "own. Reading in order costs one frame decode per frame; random access decodes from "
             "the previous I-frame.",
             py::arg("i"), py::call_guard<CallLog>())
        .def(
            "__iter__",
            [](const std::shared_ptr<Decoder>& d) {
                // Called only for its check: a closed decoder fails at iter() already, not at the
                // first frame.
                d->info();
                return FrameIterator{d, 0};
            },
            "Every frame in order")
        .def("read_audio", &Decoder::read_audio,
             "The whole audio track as float32 of shape (frames, channels), samples scaled to "
             "[-1, 1]; (0, 0) without audio",
             py::call_guard<CallLog>())
        .def("read_audio_raw", &Decoder::read_audio_raw,
             "The whole audio track as its stored bytes; empty without audio",
             py::call_guard<CallLog>())
        .def("close", &Decoder::close, "Close the file; later use raises ValueError",
             py::call_guard<CallLog>())
        .def("__enter__",
             [](const std::shared_ptr<Decoder>& d) {
                 // Again only for the check, so entering a with block on a closed decoder raises;
                 // the block gets this same decoder, not a new one.
                 d->info();
                 return d;
             })
        .def(
            "__exit__", [](Decoder& d, const py::args&) { d.close(); }, py::call_guard<CallLog>());
}

}  // namespace zovapy
