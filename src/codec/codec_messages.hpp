// Failure messages shared by the brick decoders.
#pragma once

namespace zova {

inline constexpr const char* kBitmapErrorMessage =
    "brick bitmap decoding had incorrect number of voxels, possibly corrupted data";
inline constexpr const char* kCentroidIndexErrorMessage = "out of bounds centroid index";

}  // namespace zova
