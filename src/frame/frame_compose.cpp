// Pasting one frame into another and carving it out again. Source voxels are
// visited brick by brick in map order; an offset that is a whole number of
// bricks maps each source brick onto exactly one target brick, so those are
// blended a brick at a time, and any other offset goes voxel by voxel.
#include <zova/frame.h>

#include <cstdint>

#include "core/log.hpp"
#include "frame/map_walk.hpp"

namespace {

enum class Mode { Add, Subtract };

bool is_filled(uint32_t voxel) {
    return (voxel & ZOVA_VOXEL_ALPHA_MASK) != 0;
}

// The voxel extent of a frame axis given in bricks (at most 2^35).
int64_t voxels_of(uint32_t bricks) {
    return int64_t{bricks} * ZOVA_BRICK_SIZE;
}

// An offset at or beyond these limits places no source voxel inside the
// target, and any offset inside them keeps every target coordinate far from
// the i64 limits, so the walk cannot wrap a coordinate back into the frame.
bool overlaps(int64_t offset, uint32_t srcBricks, uint32_t dstBricks) {
    return offset < voxels_of(dstBricks) && offset > -voxels_of(srcBricks);
}

struct Offset {
    int64_t x, y, z;
};

// Target of one source brick whose offset is a whole number of bricks: every
// source voxel lands at the same brick-local position of one target brick.
ZOVAerror compose_aligned_brick(ZOVAframe* dst, const ZOVAbrick& src, int64_t tbx, int64_t tby,
                                int64_t tbz, Mode mode) {
    if (tbx < 0 || tby < 0 || tbz < 0 || tbx >= dst->width || tby >= dst->height ||
        tbz >= dst->depth)
        return ZOVA_SUCCESS;
    const auto bx = static_cast<uint32_t>(tbx), by = static_cast<uint32_t>(tby),
               bz = static_cast<uint32_t>(tbz);
    ZOVAbrick* target = zova_frame_get_brick(dst, bx, by, bz);
    if (mode == Mode::Add) {
        if (zova_brick_get_num_voxels(&src) == 0)
            return ZOVA_SUCCESS;  // nothing to paste: an empty cell stays without a slot
        if (target == nullptr) {
            // A fresh slot starts cleared and receives only the filled words.
            ZOVAbrick masked;
            for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++)
                masked.voxels[i] = is_filled(src.voxels[i]) ? src.voxels[i] : 0;
            return zova_frame_set_brick(dst, bx, by, bz, &masked);
        }
        for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++)
            target->voxels[i] = is_filled(src.voxels[i]) ? src.voxels[i] : target->voxels[i];
        return ZOVA_SUCCESS;
    }
    if (target == nullptr || zova_brick_get_num_voxels(&src) == 0)
        return ZOVA_SUCCESS;
    for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++)
        target->voxels[i] = is_filled(src.voxels[i]) ? 0 : target->voxels[i];
    if (zova_brick_get_num_voxels(target) == 0)
        return zova_frame_set_brick(dst, bx, by, bz, nullptr);
    return ZOVA_SUCCESS;
}

// One source brick at an offset that is not a whole number of bricks: its
// voxels spread over up to eight target bricks and are placed one at a time.
ZOVAerror compose_brick_by_voxel(ZOVAframe* dst, const ZOVAbrick& src, int64_t ox, int64_t oy,
                                 int64_t oz, Mode mode) {
    const int64_t w = voxels_of(dst->width), h = voxels_of(dst->height), d = voxels_of(dst->depth);
    // Filled voxels left in each target brick touched from this source brick
    // (indexed by its distance in bricks from the first), counted on first touch.
    constexpr uint32_t kUncounted = UINT32_MAX;
    uint32_t remaining[8] = {kUncounted, kUncounted, kUncounted, kUncounted,
                             kUncounted, kUncounted, kUncounted, kUncounted};
    for (uint32_t z = 0; z < ZOVA_BRICK_SIZE; z++)
        for (uint32_t y = 0; y < ZOVA_BRICK_SIZE; y++)
            for (uint32_t x = 0; x < ZOVA_BRICK_SIZE; x++) {
                const uint32_t word = src.voxels[x | y << 3 | z << 6];
                const int64_t tx = ox + x, ty = oy + y, tz = oz + z;
                if (!is_filled(word) || tx < 0 || ty < 0 || tz < 0 || tx >= w || ty >= h || tz >= d)
                    continue;
                const auto ux = static_cast<uint64_t>(tx), uy = static_cast<uint64_t>(ty),
                           uz = static_cast<uint64_t>(tz);
                if (mode == Mode::Add) {
                    ZOVA_TRY(zova_frame_set_voxel(dst, ux, uy, uz, word));
                    continue;
                }
                const auto bx = static_cast<uint32_t>(ux / 8), by = static_cast<uint32_t>(uy / 8),
                           bz = static_cast<uint32_t>(uz / 8);
                ZOVAbrick* target = zova_frame_get_brick(dst, bx, by, bz);
                if (target == nullptr)
                    continue;
                const uint32_t near =
                    static_cast<uint32_t>((tx >> 3) - (ox >> 3) + 2 * ((ty >> 3) - (oy >> 3)) +
                                          4 * ((tz >> 3) - (oz >> 3)));
                if (remaining[near] == kUncounted)
                    remaining[near] = zova_brick_get_num_voxels(target);
                uint32_t& voxel = target->voxels[(ux % 8) | (uy % 8) << 3 | (uz % 8) << 6];
                remaining[near] -= is_filled(voxel);
                voxel = 0;
                if (remaining[near] == 0)
                    ZOVA_TRY(zova_frame_set_brick(dst, bx, by, bz, nullptr));
            }
    return ZOVA_SUCCESS;
}

ZOVAerror compose(ZOVAframe* dst, const ZOVAframe* src, Offset off, Mode mode) {
    // Reading a frame while writing it would see pasted voxels as source
    // voxels (and slots that move when the pool grows), so read a copy.
    ZOVAframe copy{};
    const bool alias = src->map == dst->map || src->bricks == dst->bricks;
    if (alias) {
        ZOVA_TRY(zova_frame_clone(src, &copy));
        zova::log_warning("src and dst frames alias, cloning src frame before combining");
        src = &copy;
    }
    struct CopyGuard {
        ZOVAframe* f;
        ~CopyGuard() { zova_frame_destroy(f); }
    } guard{&copy};

    if (!overlaps(off.x, src->width, dst->width) || !overlaps(off.y, src->height, dst->height) ||
        !overlaps(off.z, src->depth, dst->depth))
        return ZOVA_SUCCESS;
    const bool aligned = off.x % ZOVA_BRICK_SIZE == 0 && off.y % ZOVA_BRICK_SIZE == 0 &&
                         off.z % ZOVA_BRICK_SIZE == 0;
    ZOVAerror status = ZOVA_SUCCESS;
    zova::for_each_cell(src->width, src->height, src->depth,
                        [&](uint32_t bx, uint32_t by, uint32_t bz, uint32_t cell) {
                            const uint32_t slot = src->map[cell];
                            if (status != ZOVA_SUCCESS || slot == ZOVA_BRICK_IDX_EMPTY)
                                return;
                            const ZOVAbrick& brick = src->bricks[slot];
                            if (aligned)
                                status =
                                    compose_aligned_brick(dst, brick, off.x / 8 + bx,
                                                          off.y / 8 + by, off.z / 8 + bz, mode);
                            else
                                status = compose_brick_by_voxel(dst, brick, off.x + 8 * int64_t{bx},
                                                                off.y + 8 * int64_t{by},
                                                                off.z + 8 * int64_t{bz}, mode);
                        });
    return status;
}

}  // namespace

extern "C" {

ZOVAerror zova_frame_add(ZOVAframe* dst, const ZOVAframe* src, int64_t offX, int64_t offY,
                         int64_t offZ) {
    return compose(dst, src, {offX, offY, offZ}, Mode::Add);
}

ZOVAerror zova_frame_subtract(ZOVAframe* dst, const ZOVAframe* src, int64_t offX, int64_t offY,
                              int64_t offZ) {
    return compose(dst, src, {offX, offY, offZ}, Mode::Subtract);
}

}  // extern "C"
