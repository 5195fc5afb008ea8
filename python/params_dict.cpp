#include "params_dict.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

const char* motion_vectors_name(uint32_t mode) {
    switch (mode) {
        case ZOVA_MOTION_VECTORS_OFF:
            return "off";
        case ZOVA_MOTION_VECTORS_FAST:
            return "fast";
        case ZOVA_MOTION_VECTORS_FULL:
            return "full";
        default:
            return "unknown";
    }
}

}  // namespace

py::dict audio_params_dict(const ZOVAaudioParams& audio) {
    py::dict d;
    if (audio.hasAudio == 0)
        return d;
    d["sampleRate"] = audio.sampleRate;
    d["numChannels"] = audio.numChannels;
    d["bitDepth"] = uint32_t{audio.bytesPerSample} * 8;
    return d;
}

py::dict encoding_params_dict(const ZOVAencodingParams& encoding) {
    py::dict d;
    d["gopSize"] = encoding.gopSize;
    d["vqRangeCutoff"] = static_cast<double>(encoding.vqRangeCutoff);
    d["vqMaxCentroids"] = uint32_t{encoding.vqMaxCentroids};
    d["motionVectors"] = motion_vectors_name(encoding.motionVectors);
    return d;
}

}  // namespace zovapy
