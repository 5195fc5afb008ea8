// Clipping a frame to a box. Each brick is classified per axis by an 8-bit
// mask of its voxel positions inside the box, computed from the brick's own
// coordinates: bounds anywhere in the i64 range need no brick rounding of the
// box, which would wrap at its limits.
#include <zova/frame.h>

#include <cstdint>

#include "frame/map_walk.hpp"

namespace {

constexpr uint32_t kAllInside = 0xFF;

// Bit l is set when voxel 8 * brick + l lies within [lo, hi].
uint32_t inside_mask(uint32_t brick, int64_t lo, int64_t hi) {
    uint32_t mask = 0;
    const int64_t first = int64_t{brick} * ZOVA_BRICK_SIZE;
    for (uint32_t l = 0; l < ZOVA_BRICK_SIZE; l++)
        if (lo <= first + l && first + l <= hi)
            mask |= 1u << l;
    return mask;
}

// Clears the filled voxels of a brick outside the per-axis masks; returns the
// number of filled voxels left.
uint32_t clip_brick(ZOVAbrick* brick, uint32_t mx, uint32_t my, uint32_t mz) {
    uint32_t left = 0;
    for (uint32_t z = 0; z < ZOVA_BRICK_SIZE; z++)
        for (uint32_t y = 0; y < ZOVA_BRICK_SIZE; y++)
            for (uint32_t x = 0; x < ZOVA_BRICK_SIZE; x++) {
                uint32_t& voxel = brick->voxels[x | y << 3 | z << 6];
                const bool inside = (mx >> x & my >> y & mz >> z & 1u) != 0;
                const bool filled = (voxel & ZOVA_VOXEL_ALPHA_MASK) != 0;
                if (filled && !inside)
                    voxel = 0;
                left += filled && inside;
            }
    return left;
}

}  // namespace

extern "C" {

ZOVAerror zova_frame_clip(ZOVAframe* frame, const ZOVAboundingBox* bounds) {
    const ZOVAboundingBox& b = *bounds;
    zova::for_each_cell(frame->width, frame->height, frame->depth,
                        [&](uint32_t bx, uint32_t by, uint32_t bz, uint32_t cell) {
                            const uint32_t slot = frame->map[cell];
                            if (slot == ZOVA_BRICK_IDX_EMPTY)
                                return;
                            const uint32_t mx = inside_mask(bx, b.xMin, b.xMax);
                            const uint32_t my = inside_mask(by, b.yMin, b.yMax);
                            const uint32_t mz = inside_mask(bz, b.zMin, b.zMax);
                            ZOVAbrick* brick = &frame->bricks[slot];
                            uint32_t left = 0;
                            if (mx == kAllInside && my == kAllInside && mz == kAllInside)
                                left = zova_brick_get_num_voxels(brick);
                            else if (mx != 0 && my != 0 && mz != 0)
                                left = clip_brick(brick, mx, my, mz);
                            // Freeing never grows the pool, so it cannot fail.
                            if (left == 0)
                                zova_frame_set_brick(frame, bx, by, bz, nullptr);
                        });
    return ZOVA_SUCCESS;
}

}  // extern "C"
