// Random sparse frames and frame-structure checks for the editing and
// resampling tests.
#pragma once

#include <zova/frame.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "support/scene.hpp"

namespace zova_test {

// A frame whose bricks are each occupied with probability `brickChance`,
// holding voxels filled with probability `voxelChance` in a few colours, plus
// the oddities the editors must respect: words with alpha 0 but colour bits,
// and a brick kept in a slot with no filled voxel.
inline void fill_random(ZOVAframe* f, uint32_t seed, double brickChance, double voxelChance) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const uint32_t palette[4] = {rgb(255, 0, 0), rgb(10, 200, 30), rgb(90, 90, 250), rgb(7, 8, 9)};
    bool keptEmpty = false;
    for (uint32_t bz = 0; bz < f->depth; bz++)
        for (uint32_t by = 0; by < f->height; by++)
            for (uint32_t bx = 0; bx < f->width; bx++) {
                if (unit(rng) >= brickChance)
                    continue;
                ZOVAbrick b{};
                if (!keptEmpty) {
                    keptEmpty = true;  // stays allocated with nothing filled
                    b.voxels[17] = 0xABCDEF00u;
                } else {
                    for (uint32_t& v : b.voxels) {
                        const double r = unit(rng);
                        if (r < voxelChance)
                            v = palette[rng() % 4] ^ (rng() % 64) << 24;
                        else if (r < voxelChance + 0.02)
                            v = 0x12345600u;  // colour bits without alpha
                    }
                }
                ASSERT_EQ(zova_frame_set_brick(f, bx, by, bz, &b), ZOVA_SUCCESS);
            }
}

// A fresh frame of the given size in bricks filled by fill_random.
struct RandomFrame : OwnedFrame {
    RandomFrame(uint32_t w, uint32_t h, uint32_t d, uint32_t seed, double brickChance = 0.5,
                double voxelChance = 0.3)
        : OwnedFrame(w, h, d) {
        fill_random(&f, seed, brickChance, voxelChance);
    }
};

// Every slot is either in exactly one cell or on the free list, and the
// free list ends.
inline void expect_consistent_pool(const ZOVAframe& f) {
    std::set<uint32_t> seen;
    const uint64_t cells = uint64_t{f.width} * f.height * f.depth;
    for (uint64_t c = 0; c < cells; c++) {
        const uint32_t slot = f.map[c];
        if (slot == ZOVA_BRICK_IDX_EMPTY)
            continue;
        ASSERT_LT(slot, f.bricksCap);
        ASSERT_TRUE(seen.insert(slot).second) << "slot " << slot << " in two cells";
    }
    for (uint32_t s = f.firstFreeBrick; s != ZOVA_BRICK_IDX_EMPTY; s = f.bricks[s].voxels[0]) {
        ASSERT_LT(s, f.bricksCap);
        ASSERT_TRUE(seen.insert(s).second) << "slot " << s << " both free and used";
    }
    EXPECT_EQ(seen.size(), f.bricksCap);
}

// No cell keeps a slot without a filled voxel (what the clearing edits promise).
inline void expect_no_empty_slots(const ZOVAframe& f) {
    for (uint32_t bz = 0; bz < f.depth; bz++)
        for (uint32_t by = 0; by < f.height; by++)
            for (uint32_t bx = 0; bx < f.width; bx++)
                if (const ZOVAbrick* b = zova_frame_get_brick(&f, bx, by, bz)) {
                    EXPECT_GT(zova_brick_get_num_voxels(b), 0u) << bx << "," << by << "," << bz;
                }
}

inline bool filled(uint32_t voxel) {
    return (voxel & ZOVA_VOXEL_ALPHA_MASK) != 0;
}

inline uint32_t voxel_at(const ZOVAframe& f, uint64_t x, uint64_t y, uint64_t z) {
    uint32_t v = 0;
    zova_frame_get_voxel(&f, x, y, z, &v);
    return v;
}

// Frees every slot that holds no filled voxel.
inline void free_empty_slots(ZOVAframe* f) {
    for (uint32_t bz = 0; bz < f->depth; bz++)
        for (uint32_t by = 0; by < f->height; by++)
            for (uint32_t bx = 0; bx < f->width; bx++) {
                const ZOVAbrick* b = zova_frame_get_brick(f, bx, by, bz);
                if (b != nullptr && zova_brick_get_num_voxels(b) == 0) {
                    ASSERT_EQ(zova_frame_set_brick(f, bx, by, bz, nullptr), ZOVA_SUCCESS);
                }
            }
}

}  // namespace zova_test
