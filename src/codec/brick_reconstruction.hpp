// What a decoder will make of a brick the encoder just wrote. The video
// encoder predicts the next frame from it; building it from the encoder's
// own prediction, palette and assignments spares decoding the bytes again
// (and gathering the source region a second time).
#pragma once

#include <zova/frame.h>

#include "codec/occupancy_mask.hpp"

namespace zova {

struct BrickReconstruction {
    ZOVAbrick* brick;  // receives all 512 voxels, word for word as decoded
    BrickMask filled;  // set to the occupancy of `brick`
};

}  // namespace zova
