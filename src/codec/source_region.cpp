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

namespace {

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

}  // namespace

uint32_t gather_source_region(const SourceRegion& region, uint32_t* prediction, uint32_t* list,
                              BrickMask* filled) {
    std::memset(prediction, 0, ZOVA_BRICK_LEN * sizeof(uint32_t));
    *filled = BrickMask{};
    uint32_t n = 0;
    for_each_covered_layer(region, [&](const CoveredLayer& c) {
        // Sources are sparse: only their filled voxels are visited.
        uint64_t bits = layer_rows_mask(c.voxels, c.firstPair, c.endPair) & c.window;
        if (bits == 0)
            return;
        filled->w[c.layer] |= c.shift >= 0 ? bits << c.shift : bits >> -c.shift;
        uint32_t* dst = prediction + 64 * c.layer;
        for (; bits != 0; bits &= bits - 1) {
            const auto b = static_cast<int32_t>(std::countr_zero(bits));
            const uint32_t v = c.voxels[b];
            dst[b + c.shift] = v;
            list[n++] = v;
        }
    });
    return n;
}

}  // namespace zova
