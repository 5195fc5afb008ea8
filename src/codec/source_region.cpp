#include "codec/source_region.hpp"

#include <bit>
#include <cstring>

#include "codec/occupancy_mask.hpp"

namespace zova {

const ZOVAbrick* source_brick(const ZOVAframe* frame, int64_t sx, int64_t sy, int64_t sz) {
    if (sx < 0 || sy < 0 || sz < 0 || sx >= frame->width || sy >= frame->height ||
        sz >= frame->depth)
        return nullptr;
    return zova_frame_get_brick(frame, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy),
                                static_cast<uint32_t>(sz));
}

SourceRegion place_source_region(uint32_t bx, uint32_t by, uint32_t bz, MotionVector m) {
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

SourceRegion locate_source_region(const ZOVAframe* frame, uint32_t bx, uint32_t by, uint32_t bz,
                                  MotionVector m) {
    SourceRegion r = place_source_region(bx, by, bz, m);
    const uint32_t spanX = r.offsetX != 0 ? 2 : 1;
    const uint32_t spanY = r.offsetY != 0 ? 2 : 1;
    const uint32_t spanZ = r.offsetZ != 0 ? 2 : 1;
    for (uint32_t k = 0; k < spanZ; k++)
        for (uint32_t j = 0; j < spanY; j++)
            for (uint32_t i = 0; i < spanX; i++)
                r.bricks[4 * k + 2 * j + i] =
                    source_brick(frame, r.brickX + i, r.brickY + j, r.brickZ + k);
    return r;
}

uint32_t gather_source_region(const SourceRegion& region, uint32_t* prediction, uint32_t* list) {
    std::memset(prediction, 0, ZOVA_BRICK_LEN * sizeof(uint32_t));
    uint32_t n = 0;
    const uint32_t ax = region.offsetX, ay = region.offsetY, az = region.offsetZ;
    for (uint32_t k = 0; k < 2; k++) {
        // Along each axis the first source brick gives local coordinates from
        // the offset to 7 and the second 0 to offset - 1; local z lands at
        // position z + 8k - az, and likewise for y and x.
        const uint32_t zLo = k == 0 ? az : 0, zHi = k == 0 ? 8 : az;
        for (uint32_t j = 0; j < 2; j++) {
            const uint32_t yLo = j == 0 ? ay : 0, yHi = j == 0 ? 8 : ay;
            for (uint32_t i = 0; i < 2; i++) {
                const ZOVAbrick* brick = region.bricks[4 * k + 2 * j + i];
                if (brick == nullptr)
                    continue;
                const uint32_t xLo = i == 0 ? ax : 0, xHi = i == 0 ? 8 : ax;
                const uint64_t rowBits = (uint64_t{1} << (xHi - xLo)) - 1;
                for (uint32_t z = zLo; z < zHi; z++) {
                    // Sources are sparse: only their filled voxels are visited.
                    const uint64_t layer = layer_mask(brick->voxels + 64 * z);
                    if (layer == 0)
                        continue;
                    for (uint32_t y = yLo; y < yHi; y++) {
                        uint64_t row = layer >> (8 * y + xLo) & rowBits;
                        const uint32_t* src = brick->voxels + xLo + 8 * y + 64 * z;
                        uint32_t* dst = prediction + (xLo + 8 * i - ax) + 8 * (y + 8 * j - ay) +
                                        64 * (z + 8 * k - az);
                        for (; row != 0; row &= row - 1) {
                            const auto x = static_cast<uint32_t>(std::countr_zero(row));
                            dst[x] = src[x];
                            list[n++] = src[x];
                        }
                    }
                }
            }
        }
    }
    return n;
}

}  // namespace zova
