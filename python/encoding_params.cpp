/*
 * Turns loose encoding arguments into one parameter record, throwing std::invalid_argument at the
 * first check that fails; the motion-vector name is looked up last, while the record is already
 * being filled.
 */
#include "encoding_params.hpp"

#include <stdexcept>

#include "container/motion_vectors_name.hpp"

namespace zovapy {

namespace {

uint32_t parse_motion_vectors(const std::string& name) {
    uint32_t mode = 0;
    if (zova::motion_vectors_from_name(name, &mode))
        return mode;
    throw std::invalid_argument(
        "Invalid motion vectors option, must be one of \"off\", \"fast\", or \"full\"");
}

}  // namespace

ZOVAencodingParams encoding_params(uint32_t gopSize, const std::string& motionVectors,
                                   float vqRangeCutoff, uint32_t vqMaxCentroids,
                                   const char* centroidsMessage) {
    if (gopSize == 0)
        throw std::invalid_argument("GOP size must be positive");
    if (vqRangeCutoff < 0.0f || vqRangeCutoff > 1.0f)
        throw std::invalid_argument("Range cutoff must be in the range [0.0, 1.0]");
    // Has to precede the narrowing to uint8_t below, where 256 would wrap to 0; 255 is the largest
    // count that fits. The message is passed in because callers word it differently.
    if (vqMaxCentroids >= 256)
        throw std::invalid_argument(centroidsMessage);
    ZOVAencodingParams params{};
    params.gopSize = gopSize;
    params.motionVectors = parse_motion_vectors(motionVectors);
    params.vqRangeCutoff = vqRangeCutoff;
    params.vqMaxCentroids = static_cast<uint8_t>(vqMaxCentroids);
    return params;
}

}  // namespace zovapy
