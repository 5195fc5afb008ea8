/*
 * Copies the audio and encoding parameter structs into new Python dictionaries. Python keeps
 * insertion order, so the order of the assignments is the order callers see.
 */
#include "params_dict.hpp"

#include "container/motion_vectors_name.hpp"

namespace py = pybind11;

namespace zovapy {

py::dict audio_params_dict(const ZOVAaudioParams& audio) {
    py::dict d;
    if (audio.hasAudio == 0)
        return d;
    d["sampleRate"] = audio.sampleRate;
    d["numChannels"] = audio.numChannels;
    // Python gets bits where the struct holds bytes: 3 becomes 24.
    d["bitDepth"] = uint32_t{audio.bytesPerSample} * 8;
    return d;
}

py::dict encoding_params_dict(const ZOVAencodingParams& encoding) {
    py::dict d;
    d["gopSize"] = encoding.gopSize;
    d["vqRangeCutoff"] = static_cast<double>(encoding.vqRangeCutoff);
    d["vqMaxCentroids"] = uint32_t{encoding.vqMaxCentroids};
    d["motionVectors"] = zova::motion_vectors_name(encoding.motionVectors);
    return d;
}

}  // namespace zovapy
