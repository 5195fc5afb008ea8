// "ZOVAencoder": argument checks and the calls into the streaming encoder.
#include "encoder.hpp"
#include "call_log.hpp"

#include <stdexcept>

#include <pybind11/stl.h>

#include "core/thread_count.hpp"
#include "encoding_params.hpp"
#include "status.hpp"
#include "threads_keyword.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

// The checks run in a fixed order and the first failing one raises.
ZOVAencodingParams validate(uint64_t width, uint64_t height, uint64_t depth, float framerate,
                            uint32_t gopSize, const std::string& motionVectors, float vqRangeCutoff,
                            uint32_t vqMaxCentroids) {
    check_dimensions(width, height, depth, 0xFFFFFE00u,
                     "Frame dimensions are too large for 32-bit indexing");
    if (framerate <= 0.0f)  // NaN passes here; the library refuses it with a status
        throw std::invalid_argument("Framerate must be positive");
    return encoding_params(gopSize, motionVectors, vqRangeCutoff, vqMaxCentroids,
                           "Max centroids must be in the range [0, 255]\n");
}

}  // namespace

Encoder::Encoder(uint64_t width, uint64_t height, uint64_t depth, float framerate,
                 const std::optional<AudioArgs>& audio, uint32_t gopSize,
                 const std::string& motionVectors, float vqRangeCutoff, uint32_t vqMaxCentroids,
                 const std::string& outputPath, int64_t threads) {
    const ZOVAencodingParams params = validate(width, height, depth, framerate, gopSize,
                                               motionVectors, vqRangeCutoff, vqMaxCentroids);
    const uint32_t numThreads = thread_count(threads);
    ZOVAaudioParams audioParams{};
    if (audio) {
        audioParams.hasAudio = 1;
        std::tie(audioParams.numChannels, audioParams.sampleRate, audioParams.bytesPerSample) =
            *audio;
    }
    // A failed create has released everything itself, and a constructor that
    // throws never reaches the destructor, so nothing is aborted twice. The
    // count is resolved by create, so its pool is made once.
    const zova::ScopedThreadCount count(numThreads);
    check_status(zova_encoder_create(&encoder_, width, height, depth, framerate, params,
                                     audioParams, outputPath.c_str()));
}

Encoder::~Encoder() {
    if (!finished_)
        zova_encoder_abort(&encoder_);
}

void Encoder::require_open() const {
    if (finished_)
        throw std::runtime_error("encoder is already finished");
}

void Encoder::encode(const std::shared_ptr<Frame>& frame) {
    if (!frame)
        throw py::type_error("encode() needs a ZOVAframe, not None");
    require_open();
    const ZOVAframe& f = frame->record();
    if (uint64_t{f.width} * ZOVA_BRICK_SIZE != encoder_.width ||
        uint64_t{f.height} * ZOVA_BRICK_SIZE != encoder_.height ||
        uint64_t{f.depth} * ZOVA_BRICK_SIZE != encoder_.depth)
        throw std::invalid_argument("Frame dimensions do not match encoder's");
    check_status(zova_encoder_encode_frame(&encoder_, &f));
}

void Encoder::accept_audio_frames(const AudioBuffer& buf) {
    require_open();
    if (buf.ndim() != 1)
        throw std::invalid_argument("Frame buffer must be one-dimensional!");
    const auto bytes = static_cast<uint64_t>(buf.size());
    const ZOVAaudioParams& audio = encoder_.audioParams;
    // The audio frame size is kept to 16 bits; 0 when no audio was configured.
    const auto frameSize = static_cast<uint16_t>(audio.numChannels * audio.bytesPerSample);
    if (frameSize == 0 ? bytes != 0 : bytes % frameSize != 0)
        throw std::invalid_argument(
            "Frame buffer size does not match any multiple of a single frame size");
    const uint64_t numFrames = frameSize == 0 ? 0 : bytes / frameSize;
    check_status(zova_encoder_accept_audio_frames(&encoder_, buf.data(), numFrames));
}

void Encoder::finish() {
    require_open();
    // Marked first: a finish that fails still ends this object's use of the record.
    finished_ = true;
    const ZOVAerror status = zova_encoder_finish(&encoder_);
    if (status != ZOVA_SUCCESS)
        // The library leaves a failed finish for its caller to abort; do it
        // now, since nothing may touch the record after this.
        zova_encoder_abort(&encoder_);
    check_status(status);
}

void bind_encoder(py::module_& m) {
    py::class_<Encoder, std::shared_ptr<Encoder>>(m, "ZOVAencoder")
        .def(py::init([](uint64_t width, uint64_t height, uint64_t depth, float framerate,
                         const std::optional<AudioArgs>& audioParams, uint32_t gopSize,
                         const std::string& motionVectors, float vqRangeCutoff,
                         uint32_t vqMaxCentroids, const std::string& outputPath, int64_t threads) {
                 return std::make_shared<Encoder>(width, height, depth, framerate, audioParams,
                                                  gopSize, motionVectors, vqRangeCutoff,
                                                  vqMaxCentroids, outputPath, threads);
             }),
             "Create a new ZOVAencoder instance", py::arg("width"), py::arg("height"),
             py::arg("depth"), py::arg("framerate"), py::arg("audioParams") = py::none(),
             py::arg("gopSize") = 30u, py::arg("motionVectors") = "fast",
             py::arg("vqRangeCutoff") = 0.05f, py::arg("vqMaxCentroids") = 255u,
             py::arg("outputPath"), py::kw_only(), py::arg("threads") = 0,
             py::call_guard<CallLog>())
        .def("encode", &Encoder::encode, "Encode an ZOVAframe", py::arg("frame"),
             py::call_guard<CallLog>())
        .def("accept_audio_frames", &Encoder::accept_audio_frames,
             "Insert audio frames if applicable with a contiguous numpy array of bytes",
             py::arg("buf"), py::call_guard<CallLog>())
        .def("finish", &Encoder::finish, "Finish encoding and close the output file",
             py::call_guard<CallLog>());
}

}  // namespace zovapy
