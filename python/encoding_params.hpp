// The encoding-parameter checks and the record they fill, shared by the
// encoder class and the transcode function so both refuse the same values.
#pragma once

#include <zova/format.h>

#include <cstdint>
#include <string>

namespace zovapy {

// Checks, in this order, the GOP size, the range cutoff, the centroid count
// (raising ValueError centroidsMessage) and the motion-vector mode, then
// fills the record.
ZOVAencodingParams encoding_params(uint32_t gopSize, const std::string& motionVectors,
                                   float vqRangeCutoff, uint32_t vqMaxCentroids,
                                   const char* centroidsMessage);

}  // namespace zovapy
