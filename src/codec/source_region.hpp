// The source region of a predicted brick: the 8 x 8 x 8 voxels of the
// previous frame at the brick's position plus a motion vector. It meets at
// most two source bricks along each axis, so at most eight.
#pragma once

#include <cstdint>

#include <zova/frame.h>

#include "codec/occupancy_mask.hpp"
#include "core/cpu_level.hpp"

namespace zova {

struct MotionVector {
    int32_t x, y, z;
    bool operator==(const MotionVector&) const = default;
};

// The brick of `frame` at (sx, sy, sz), or null when that position lies
// outside the map or its cell is empty.
const ZOVAbrick* source_brick(const ZOVAframe* frame, int64_t sx, int64_t sy, int64_t sz);

struct SourceRegion {
    // First voxel coordinates of the region in the frame, and their split
    // into a first source brick (floor division by 8) and an offset in it.
    int64_t originX, originY, originZ;
    int64_t brickX, brickY, brickZ;
    uint32_t offsetX, offsetY, offsetZ;
    // Source brick (brickX + i, brickY + j, brickZ + k) at bricks[4k + 2j + i],
    // null when it supplies only empty voxels. The second brick along an axis
    // is null when the offset on that axis is 0, since it is not touched.
    const ZOVAbrick* bricks[8];
};

// Region origin and offsets only; no brick lookups. Inline: the motion
// search places every candidate it scores.
inline SourceRegion place_source_region(uint32_t bx, uint32_t by, uint32_t bz, MotionVector m) {
    SourceRegion r{};
    r.originX = int64_t{8} * bx + m.x;
    r.originY = int64_t{8} * by + m.y;
    r.originZ = int64_t{8} * bz + m.z;
    // Arithmetic shifts floor negative coordinates too.
    r.brickX = r.originX >> 3;
    r.brickY = r.originY >> 3;
    r.brickZ = r.originZ >> 3;
    r.offsetX = static_cast<uint32_t>(r.originX & 7);
    r.offsetY = static_cast<uint32_t>(r.originY & 7);
    r.offsetZ = static_cast<uint32_t>(r.originZ & 7);
    return r;
}

// Calls f(index, x, y, z) for each source brick the placed region touches:
// brick (brickX + i, brickY + j, brickZ + k), possibly outside the frame, is
// bricks[4k + 2j + i]. A second brick along an axis with offset 0 is not
// touched.
template <class F>
void for_each_region_brick(const SourceRegion& r, F&& f) {
    const uint32_t spanX = r.offsetX != 0 ? 2 : 1;
    const uint32_t spanY = r.offsetY != 0 ? 2 : 1;
    const uint32_t spanZ = r.offsetZ != 0 ? 2 : 1;
    for (uint32_t k = 0; k < spanZ; k++)
        for (uint32_t j = 0; j < spanY; j++)
            for (uint32_t i = 0; i < spanX; i++)
                f(4 * k + 2 * j + i, r.brickX + i, r.brickY + j, r.brickZ + k);
}

// Region with its source bricks looked up in `frame`.
SourceRegion locate_source_region(const ZOVAframe* frame, uint32_t bx, uint32_t by, uint32_t bz,
                                  MotionVector m);

// Writes the prediction (each position's source voxel if filled, else 0) to
// all 512 entries of `prediction`, its occupancy to `filled`, and appends
// every filled source voxel, in gather order (source brick by source brick,
// z, y, x), to `list`. Returns the list length (0 to 512). Runs the given
// level's build, which must be supported: plain, or a vector one for the
// avx512 level (the avx2 level takes the plain one); all give the same results.
uint32_t gather_source_region(CpuLevel level, const SourceRegion& region, uint32_t* prediction,
                              uint32_t* list, BrickMask* filled);

#if defined(__x86_64__)
uint32_t gather_source_region_avx512(const SourceRegion& region, uint32_t* prediction,
                                     uint32_t* list, BrickMask* filled);
#endif

}  // namespace zova
