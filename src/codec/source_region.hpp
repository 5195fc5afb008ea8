// The source region of a predicted brick: the 8 x 8 x 8 voxels of the
// previous frame at the brick's position plus a motion vector. It meets at
// most two source bricks along each axis, so at most eight.
#pragma once

#include <cstdint>

#include <zova/frame.h>

#include "codec/occupancy_mask.hpp"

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

// Region origin and offsets only; no brick lookups.
SourceRegion place_source_region(uint32_t bx, uint32_t by, uint32_t bz, MotionVector m);

// Region with its source bricks looked up in `frame`.
SourceRegion locate_source_region(const ZOVAframe* frame, uint32_t bx, uint32_t by, uint32_t bz,
                                  MotionVector m);

// Writes the prediction (each position's source voxel if filled, else 0) to
// all 512 entries of `prediction`, its occupancy to `filled`, and appends
// every filled source voxel, in gather order (source brick by source brick,
// z, y, x), to `list`. Returns the list length (0 to 512).
uint32_t gather_source_region(const SourceRegion& region, uint32_t* prediction, uint32_t* list,
                              BrickMask* filled);

// The gather's builds, which give the same results: plain, and for
// processors with AVX-512 (x86-64 only; call where cpu_has_avx512()).
// gather_source_region() takes the best the processor has.
uint32_t gather_source_region_plain(const SourceRegion& region, uint32_t* prediction,
                                    uint32_t* list, BrickMask* filled);
#if defined(__x86_64__)
uint32_t gather_source_region_avx512(const SourceRegion& region, uint32_t* prediction,
                                     uint32_t* list, BrickMask* filled);
#endif

}  // namespace zova
