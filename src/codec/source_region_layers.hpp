// The layers of source bricks that a source region covers, visited whole:
// each lands on one region layer moved by a single shift, so the gather
// never walks rows. Shared by the gather's builds.
#pragma once

#include <cstdint>

#include "codec/source_region.hpp"

namespace zova {

// One layer of one source brick as the region covers it.
struct CoveredLayer {
    const uint32_t* voxels;       // the source layer's 64 voxels
    uint32_t layer;               // the region layer it lands on
    uint32_t firstPair, endPair;  // the row pairs it covers
    uint64_t window;              // the covered voxels, bit x + 8y
    int32_t shift;                // bit x + 8y lands on bit x + 8y + shift
};

// Calls f(CoveredLayer) for every layer of every present source brick, in
// gather order.
template <class F>
void for_each_covered_layer(const SourceRegion& region, F&& f) {
    const uint32_t ax = region.offsetX, ay = region.offsetY, az = region.offsetZ;
    for (uint32_t k = 0; k < 2; k++) {
        // Along each axis the first source brick gives local coordinates from
        // the offset to 7 and the second 0 to offset - 1; local z lands at
        // position z + 8k - az, and likewise for y and x.
        const uint32_t zLo = k == 0 ? az : 0, zHi = k == 0 ? 8 : az;
        for (uint32_t j = 0; j < 2; j++) {
            const uint32_t yLo = j == 0 ? ay : 0, yHi = j == 0 ? 8 : ay;
            const uint64_t rows =
                yHi - yLo == 8 ? ~uint64_t{0} : ((uint64_t{1} << 8 * (yHi - yLo)) - 1) << 8 * yLo;
            for (uint32_t i = 0; i < 2; i++) {
                const ZOVAbrick* brick = region.bricks[4 * k + 2 * j + i];
                if (brick == nullptr)
                    continue;
                const uint32_t xLo = i == 0 ? ax : 0, xHi = i == 0 ? 8 : ax;
                // Whole layers move at once: no row is walked.
                const uint64_t columns = ((uint64_t{1} << (xHi - xLo)) - 1) << xLo;
                CoveredLayer c{
                    nullptr,
                    0,
                    yLo / 2,
                    (yHi + 1) / 2,
                    columns * 0x0101010101010101ull & rows,
                    static_cast<int32_t>(8 * i + 64 * j) - static_cast<int32_t>(ax + 8 * ay)};
                for (uint32_t z = zLo; z < zHi; z++) {
                    c.voxels = brick->voxels + 64 * z;
                    c.layer = z + 8 * k - az;
                    f(c);
                }
            }
        }
    }
}

}  // namespace zova
