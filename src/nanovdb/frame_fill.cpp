/*
 * Splits the box into the bricks of 8 voxels a side that it touches, by dividing its corners by 8,
 * and clips each brick to the box: an uncut one is set from a single prepared brick, a cut one
 * gets its covered voxels set singly.
 */
#include "nanovdb/frame_fill.hpp"

#include <algorithm>

#include "core/log.hpp"

namespace zova::nvdb {

ZOVAerror fill_frame_box(ZOVAframe* frame, const uint64_t lo[3], const uint64_t hi[3],
                         uint32_t voxel) {
    ZOVAbrick solid;
    std::fill_n(solid.voxels, ZOVA_BRICK_LEN, voxel);
    const uint64_t b0[3] = {lo[0] / 8, lo[1] / 8, lo[2] / 8};
    const uint64_t b1[3] = {hi[0] / 8, hi[1] / 8, hi[2] / 8};
    for (uint64_t bz = b0[2]; bz <= b1[2]; bz++)
        for (uint64_t by = b0[1]; by <= b1[1]; by++)
            for (uint64_t bx = b0[0]; bx <= b1[0]; bx++) {
                const uint64_t b[3] = {bx, by, bz};
                uint64_t v0[3], v1[3];
                bool whole = true;
                for (int a = 0; a < 3; a++) {
                    // With lo 5 and hi 20 on an axis, bricks 0 to 2 clip to 5..7, 8..15 and
                    // 16..20, so only brick 1 is uncut there; a brick is whole only when all three
                    // axes agree.
                    v0[a] = std::max(lo[a], b[a] * 8);
                    v1[a] = std::min(hi[a], b[a] * 8 + 7);
                    whole = whole && v0[a] == b[a] * 8 && v1[a] == b[a] * 8 + 7;
                }
                if (whole) {
                    ZOVA_TRY(zova_frame_set_brick(frame, static_cast<uint32_t>(bx),
                                                  static_cast<uint32_t>(by),
                                                  static_cast<uint32_t>(bz), &solid));
                    continue;
                }
                for (uint64_t z = v0[2]; z <= v1[2]; z++)
                    for (uint64_t y = v0[1]; y <= v1[1]; y++)
                        for (uint64_t x = v0[0]; x <= v1[0]; x++)
                            ZOVA_TRY(zova_frame_set_voxel(frame, x, y, z, voxel));
            }
    return ZOVA_SUCCESS;
}

}  // namespace zova::nvdb
