/*
 * Finds the source bricks behind a moved brick position in the previous frame and gathers their
 * filled voxels into a prediction, an occupancy mask and a packed list. locate_source_region
 * builds the region that gather_source_region then reads, with the CPU level choosing between the
 * vector build and the plain loop. Bricks outside the map stay null and are passed over, so their
 * positions keep the value 0.
 */
#include "codec/source_region.hpp"

#include <bit>
#include <cstring>

#include "codec/occupancy_mask.hpp"
#include "codec/source_region_layers.hpp"

namespace zova {

const ZOVAbrick* source_brick(const ZOVAframe* frame, int64_t sx, int64_t sy, int64_t sz) {
    // Tested while still signed and 64 bits wide, because a motion vector can point before the
    // frame: narrowed first, -1 would become 4294967295.
    if (sx < 0 || sy < 0 || sz < 0 || sx >= frame->width || sy >= frame->height ||
        sz >= frame->depth)
        return nullptr;
    return zova_frame_get_brick(frame, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy),
                                static_cast<uint32_t>(sz));
}

SourceRegion locate_source_region(const ZOVAframe* frame, uint32_t bx, uint32_t by, uint32_t bz,
                                  MotionVector m) {
    SourceRegion r = place_source_region(bx, by, bz, m);
    for_each_region_brick(r, [&](uint32_t index, int64_t x, int64_t y, int64_t z) {
        r.bricks[index] = source_brick(frame, x, y, z);
    });
    return r;
}

namespace {

uint32_t gather_source_region_plain(const SourceRegion& region, uint32_t* prediction,
                                    uint32_t* list, BrickMask* filled) {
    std::memset(prediction, 0, ZOVA_BRICK_LEN * sizeof(uint32_t));
    *filled = BrickMask{};
    uint32_t n = 0;
    for_each_covered_layer(region, [&](const CoveredLayer& c) {
        // Sources are sparse: only their filled voxels are visited.
        uint64_t bits = layer_rows_mask(c.voxels, c.firstPair, c.endPair) & c.window;
        if (bits == 0)
            return;
        // A negative count is not a valid shift, hence the two directions. With offsets x = 3 and
        // y = 2 the first brick has shift -19, so its voxel (3, 2), bit 19, lands on bit 0.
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

}  // namespace

uint32_t gather_source_region(CpuLevel level, const SourceRegion& region, uint32_t* prediction,
                              uint32_t* list, BrickMask* filled) {
#if defined(__x86_64__)
    if (level == CpuLevel::avx512)
        return gather_source_region_avx512(region, prediction, list, filled);
#endif
    (void)level;
    return gather_source_region_plain(region, prediction, list, filled);
}

}  // namespace zova
