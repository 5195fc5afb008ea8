#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "codec/motion_search.hpp"
#include "codec/source_region.hpp"
#include "codec_support.hpp"
#include "support/cpu_levels.hpp"

using namespace codec_test;
using zova::MotionVector;

namespace {

// The candidate cost summed voxel by voxel, as plainly as it can be said.
uint32_t plain_cost(const Frame& prev, const ZOVAbrick& b, uint32_t bx, uint32_t by, uint32_t bz,
                    MotionVector m) {
    uint32_t cost = 0;
    for (uint32_t z = 0; z < 8; z++)
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++) {
                const uint32_t v = b.voxels[idx(x, y, z)];
                const uint32_t s = prev.get(8 * int64_t{bx} + m.x + x, 8 * int64_t{by} + m.y + y,
                                            8 * int64_t{bz} + m.z + z);
                const bool fv = (v & 0xFF) != 0, fs = (s & 0xFF) != 0;
                if (fv != fs) {
                    cost += 768;
                } else if (fv) {
                    for (int shift = 8; shift <= 24; shift += 8)
                        cost += std::abs(int((v >> shift) & 0xFF) - int((s >> shift) & 0xFF));
                }
            }
    return cost;
}

// The search exactly as described: every shell candidate scored in full.
MotionVector plain_search(const Frame& prev, const ZOVAbrick& b, uint32_t bx, uint32_t by,
                          uint32_t bz, uint32_t mode) {
    uint32_t bestCost = UINT32_MAX;
    MotionVector best{0, 0, 0};
    auto step = [&](MotionVector c, int r) {
        for (int dz = -r; dz <= r; dz++)
            for (int dy = -r; dy <= r; dy++)
                for (int dx = -r; dx <= r; dx++) {
                    if (std::abs(dx) + std::abs(dy) + std::abs(dz) != r)
                        continue;
                    const MotionVector m{c.x + dx, c.y + dy, c.z + dz};
                    const uint32_t cost = plain_cost(prev, b, bx, by, bz, m);
                    if (cost < bestCost) {
                        bestCost = cost;
                        best = m;
                    }
                }
    };
    MotionVector centre{0, 0, 0};
    if (mode == ZOVA_MOTION_VECTORS_FAST) {
        for (int s = 0; s < 3; s++) {
            step(centre, 1);
            if (best == centre)
                break;
            centre = best;
        }
    } else if (mode == ZOVA_MOTION_VECTORS_FULL) {
        for (;;) {
            step(centre, 2);
            if (best == centre)
                break;
            centre = best;
        }
        step(best, 1);
    }
    return best;
}

// The occupancy of every brick slot of a frame, as the encoder keeps it.
std::vector<zova::BrickMask> slot_masks(const ZOVAframe& f) {
    std::vector<zova::BrickMask> masks(f.bricksCap);
    for (uint32_t i = 0; i < f.bricksCap; i++)
        masks[i] = zova::occupancy_mask(f.bricks[i].voxels);
    return masks;
}

// The search at every supported level (plain counts mismatches with the
// portable popcount, avx2 up with the instruction): each must choose the
// plain level's vector, which is returned.
MotionVector search(const Frame& prev, const ZOVAbrick& b, uint32_t bx, uint32_t by, uint32_t bz,
                    uint32_t mode, const zova::BrickMask* prevMasks = nullptr) {
    MotionVector plain{};
    for (zova::CpuLevel level : zova_test::supported_levels()) {
        zova::MotionSearch s;
        zova::motion_search_init(&s, &b, zova::occupancy_mask(b.voxels), bx, by, bz, &prev.f,
                                 prevMasks);
        EXPECT_EQ(s.level, zova::cpu_level());
        s.level = level;
        const MotionVector got = zova::motion_search(&s, mode);
        if (level == zova::CpuLevel::plain)
            plain = got;
        else
            EXPECT_EQ(got, plain) << zova::cpu_level_name(level);
    }
    return plain;
}

// A previous frame of random blobs with a few coloured empty voxels, and a
// brick taken from it at a random offset with some noise, so that searches
// have something to find.
struct Scene {
    Frame prev{4, 3, 3};
    ZOVAbrick brick;
    uint32_t bx, by, bz;

    // levels 0 picks a random number of colour levels; 1 makes every voxel
    // black, so that costs tie often. Without noise the brick is an exact
    // copy, so that searches end on a cost of 0.
    explicit Scene(std::mt19937& rng, uint32_t levels = 0, bool noise = true) {
        const uint32_t density = 5 + rng() % 90;
        if (levels == 0)
            levels = 2 + rng() % 6;
        for (int64_t z = 0; z < 24; z++)
            for (int64_t y = 0; y < 24; y++)
                for (int64_t x = 0; x < 32; x++) {
                    // Blobs: occupancy correlated in x, so shifts matter.
                    if ((rng() % 100) < density && ((x / 3 + y / 2 + z) % 3 != 0))
                        prev.set(x, y, z, random_colour(rng, levels));
                }
        // Colour bits with alpha 0 where a brick exists: they count as empty.
        for (int i = 0; i < 100; i++)
            prev.set(rng() % 32, rng() % 24, rng() % 24, random_colour(rng) & ~0xFFu);
        bx = rng() % 4;
        by = rng() % 3;
        bz = rng() % 3;
        const int sx = int(rng() % 7) - 3, sy = int(rng() % 7) - 3, sz = int(rng() % 7) - 3;
        for (uint32_t z = 0; z < 8; z++)
            for (uint32_t y = 0; y < 8; y++)
                for (uint32_t x = 0; x < 8; x++) {
                    uint32_t v = prev.get(8 * bx + sx + x, 8 * by + sy + y, 8 * bz + sz + z);
                    if (noise && rng() % 10 == 0)
                        v = rng() % 2 ? random_colour(rng, levels) : 0;
                    brick.voxels[idx(x, y, z)] = v;
                }
    }
};

}  // namespace

TEST(MotionSearch, CostEqualsPlainSum) {
    std::mt19937 rng(21);
    for (int t = 0; t < 40; t++) {
        Scene sc(rng);
        // Even scenes take the source masks from a kept table, odd ones from the voxels.
        const std::vector<zova::BrickMask> masks = slot_masks(sc.prev.f);
        zova::MotionSearch s;
        zova::motion_search_init(&s, &sc.brick, zova::occupancy_mask(sc.brick.voxels), sc.bx, sc.by,
                                 sc.bz, &sc.prev.f, t % 2 == 0 ? masks.data() : nullptr);
        // Pairs of scenes take each supported level in turn.
        const std::vector<zova::CpuLevel> levels = zova_test::supported_levels();
        s.level = levels[t / 2 % levels.size()];
        for (int k = 0; k < 60; k++) {
            // Vectors well past the neighbouring bricks and the frame edges.
            const MotionVector m{int(rng() % 41) - 20, int(rng() % 41) - 20, int(rng() % 41) - 20};
            const uint32_t want = plain_cost(sc.prev, sc.brick, sc.bx, sc.by, sc.bz, m);
            ASSERT_EQ(zova::motion_cost(&s, m), want)
                << t << " " << m.x << " " << m.y << " " << m.z;
            // With a limit: exact below it, never below it otherwise.
            const uint32_t limit = rng() % (want + 2000);
            const uint32_t bounded = zova::motion_cost(&s, m, limit);
            if (want < limit)
                ASSERT_EQ(bounded, want);
            else
                ASSERT_GE(bounded, limit);
        }
    }
}

TEST(MotionSearch, MatchesPlainSearch) {
    std::mt19937 rng(33);
    for (int t = 0; t < 80; t++) {
        Scene sc(rng, t % 4 == 0 ? 1 : 0, t % 3 != 1);
        for (uint32_t mode : {ZOVA_MOTION_VECTORS_FAST, ZOVA_MOTION_VECTORS_FULL}) {
            const MotionVector want = plain_search(sc.prev, sc.brick, sc.bx, sc.by, sc.bz, mode);
            const MotionVector got = search(sc.prev, sc.brick, sc.bx, sc.by, sc.bz, mode);
            ASSERT_EQ(got, want) << t << " mode " << mode << ": " << got.x << " " << got.y << " "
                                 << got.z << " vs " << want.x << " " << want.y << " " << want.z;
            const std::vector<zova::BrickMask> masks = slot_masks(sc.prev.f);
            ASSERT_EQ(search(sc.prev, sc.brick, sc.bx, sc.by, sc.bz, mode, masks.data()), want)
                << t << " mode " << mode << " with kept masks";
        }
        EXPECT_EQ(search(sc.prev, sc.brick, sc.bx, sc.by, sc.bz, ZOVA_MOTION_VECTORS_OFF),
                  (MotionVector{0, 0, 0}));
    }
}

TEST(MotionSearch, CubeStepsAwayAndBack) {
    // A 2x2x2 cube at local 3..4, the same in both frames: every unit vector
    // costs 8 mismatches.
    Frame prev(3, 3, 3);
    ZOVAbrick b = empty_brick();
    for (uint32_t z = 3; z < 5; z++)
        for (uint32_t y = 3; y < 5; y++)
            for (uint32_t x = 3; x < 5; x++) {
                prev.set(8 + x, 8 + y, 8 + z, rgba(40, 80, 120));
                b.voxels[idx(x, y, z)] = rgba(40, 80, 120);
            }
    zova::MotionSearch s;
    zova::motion_search_init(&s, &b, zova::occupancy_mask(b.voxels), 1, 1, 1, &prev.f);
    zova::MotionBest best{UINT32_MAX, {0, 0, 0}};
    // Equal costs: the first candidate in scoring order keeps the lead.
    zova::motion_search_step(&s, {0, 0, 0}, 1, &best);
    EXPECT_EQ(best.vector, (MotionVector{0, 0, -1}));
    EXPECT_EQ(best.cost, 8u * 768u);
    zova::motion_search_step(&s, best.vector, 1, &best);
    EXPECT_EQ(best.vector, (MotionVector{0, 0, 0}));
    EXPECT_EQ(best.cost, 0u);
    EXPECT_EQ(search(prev, b, 1, 1, 1, ZOVA_MOTION_VECTORS_FAST), (MotionVector{0, 0, 0}));
    EXPECT_EQ(search(prev, b, 1, 1, 1, ZOVA_MOTION_VECTORS_FULL), (MotionVector{0, 0, 0}));
}

TEST(MotionSearch, FastStopsAfterThreeStepsFullGoesOn) {
    // The previous frame is filled from x = 24 on; the brick at bx 2 from
    // x = 19 on, so the match lies 5 voxels away along x and every step of
    // one voxel towards it is cheaper.
    Frame prev(6, 3, 3);
    for (int64_t z = 0; z < 24; z++)
        for (int64_t y = 0; y < 24; y++)
            for (int64_t x = 24; x < 48; x++)
                prev.set(x, y, z, rgba(90, 90, 90));
    ZOVAbrick b = empty_brick();
    for (uint32_t i = 0; i < 512; i++)
        if (i % 8 >= 3)
            b.voxels[i] = rgba(90, 90, 90);
    EXPECT_EQ(search(prev, b, 2, 1, 1, ZOVA_MOTION_VECTORS_FAST), (MotionVector{3, 0, 0}));
    // Full: (2,0,0), (4,0,0), then the first zero-cost candidate in order.
    EXPECT_EQ(search(prev, b, 2, 1, 1, ZOVA_MOTION_VECTORS_FULL), (MotionVector{5, 0, -1}));
    EXPECT_EQ(plain_search(prev, b, 2, 1, 1, ZOVA_MOTION_VECTORS_FULL), (MotionVector{5, 0, -1}));
}

TEST(SourceRegion, GatherMatchesPlainWalk) {
    for (zova::CpuLevel level : zova_test::supported_levels()) {
        const char* name = zova::cpu_level_name(level);
        std::mt19937 rng(8);
        for (int t = 0; t < 30; t++) {
            Scene sc(rng);
            for (int k = 0; k < 20; k++) {
                const MotionVector m{int(rng() % 25) - 12, int(rng() % 25) - 12,
                                     int(rng() % 25) - 12};
                uint32_t want[512];
                std::vector<uint32_t> wantList;
                plain_gather(sc.prev, sc.bx, sc.by, sc.bz, m, want, &wantList);
                // Stale contents, as a reused brick holds them.
                uint32_t got[512], list[512];
                std::fill_n(got, 512, 0xDEADBEEFu);
                zova::BrickMask filled;
                const uint32_t n = zova::gather_source_region(
                    level, zova::locate_source_region(&sc.prev.f, sc.bx, sc.by, sc.bz, m), got,
                    list, &filled);
                ASSERT_EQ(std::vector<uint32_t>(got, got + 512),
                          std::vector<uint32_t>(want, want + 512))
                    << name;
                for (uint32_t i = 0; i < 512; i++)
                    ASSERT_EQ(filled.w[i / 64] >> (i % 64) & 1, want[i] != 0 ? 1u : 0u)
                        << name << " " << i;
                ASSERT_EQ(std::vector<uint32_t>(list, list + n), wantList) << name;
            }
        }
    }
}

// The region of a found vector comes from the search's cache: the same
// bricks as a lookup in the frame, whether the search touched them or not.
TEST(SourceRegion, SearchRegionMatchesLookup) {
    std::mt19937 rng(9);
    for (int t = 0; t < 30; t++) {
        Scene sc(rng);
        zova::MotionSearch s;
        zova::motion_search_init(&s, &sc.brick, zova::occupancy_mask(sc.brick.voxels), sc.bx, sc.by,
                                 sc.bz, &sc.prev.f);
        std::vector<MotionVector> vectors = {zova::motion_search(&s, ZOVA_MOTION_VECTORS_FULL)};
        for (int k = 0; k < 20; k++)
            vectors.push_back({int(rng() % 25) - 12, int(rng() % 25) - 12, int(rng() % 25) - 12});
        for (const MotionVector& m : vectors) {
            const zova::SourceRegion want =
                zova::locate_source_region(&sc.prev.f, sc.bx, sc.by, sc.bz, m);
            const zova::SourceRegion got = zova::motion_source_region(&s, m);
            ASSERT_EQ(std::vector<const ZOVAbrick*>(got.bricks, got.bricks + 8),
                      std::vector<const ZOVAbrick*>(want.bricks, want.bricks + 8));
            ASSERT_EQ(got.originX, want.originX);
            ASSERT_EQ(got.originY, want.originY);
            ASSERT_EQ(got.originZ, want.originZ);
        }
    }
}

TEST(SourceRegion, OffsetsPastTheFrameEdge) {
    Frame prev(2, 1, 1);
    for (uint32_t z = 0; z < 8; z++)
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 16; x++)
                prev.set(x, y, z, rgba(x, y, z));
    for (zova::CpuLevel level : zova_test::supported_levels()) {
        SCOPED_TRACE(zova::cpu_level_name(level));
        uint32_t p[512], list[512];
        zova::BrickMask filled;
        // (-3, 0, 0) at bx 0: three columns from outside, the rest from brick 0.
        uint32_t n = zova::gather_source_region(
            level, zova::locate_source_region(&prev.f, 0, 0, 0, {-3, 0, 0}), p, list, &filled);
        EXPECT_EQ(n, 5u * 64u);
        for (uint32_t z = 0; z < 8; z++)
            for (uint32_t y = 0; y < 8; y++)
                for (uint32_t x = 0; x < 8; x++)
                    ASSERT_EQ(p[idx(x, y, z)], x < 3 ? 0u : rgba(x - 3, y, z));
        EXPECT_EQ(list[0], rgba(0, 0, 0));
        EXPECT_EQ(list[5], rgba(0, 1, 0));  // rows of five, in z, y, x order
        // -8: the whole region lies outside.
        n = zova::gather_source_region(
            level, zova::locate_source_region(&prev.f, 0, 0, 0, {-8, 0, 0}), p, list, &filled);
        EXPECT_EQ(n, 0u);
        for (uint32_t v : p)
            ASSERT_EQ(v, 0u);
    }
}
