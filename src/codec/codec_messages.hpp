// Failures shared by the brick decoders, and repeated by the GPU frame
// decoder for the bricks its shader refuses.
#pragma once

#include "core/log.hpp"

namespace zova {

inline constexpr Failure kBrickBitmapFailure{
    ZOVA_ERROR_INVALID_INPUT,
    "brick bitmap decoding had incorrect number of voxels, possibly corrupted data"};
inline constexpr Failure kCentroidIndexFailure{ZOVA_ERROR_INVALID_INPUT,
                                               "out of bounds centroid index"};

}  // namespace zova
