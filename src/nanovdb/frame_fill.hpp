// Writes one voxel value over a box of a frame: whole bricks at once, and
// voxel by voxel only along the box's partial bricks. An active tile of a
// grid can cover millions of voxels.
#pragma once

#include <zova/frame.h>

#include <cstdint>

namespace zova::nvdb {

// Sets every voxel of the inclusive box [lo, hi] (frame voxel coordinates,
// inside the frame) to the filled voxel `voxel`.
ZOVAerror fill_frame_box(ZOVAframe* frame, const uint64_t lo[3], const uint64_t hi[3],
                         uint32_t voxel);

}  // namespace zova::nvdb
