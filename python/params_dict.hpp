// The parameter blocks of a file header as Python dictionaries, keyed and
// ordered as the metadata dictionary of get_metadata has them.
#pragma once

#include <zova/format.h>

#include <pybind11/pybind11.h>

namespace zovapy {

// {} without audio, else {"sampleRate", "numChannels", "bitDepth"}.
pybind11::dict audio_params_dict(const ZOVAaudioParams& audio);
// {"gopSize", "vqRangeCutoff", "vqMaxCentroids", "motionVectors"}, the mode as
// "off", "fast", "full" or "unknown".
pybind11::dict encoding_params_dict(const ZOVAencodingParams& encoding);

}  // namespace zovapy
