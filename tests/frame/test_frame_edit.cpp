// Compositing, clipping and neighbour clean-up, each proved against a plain
// per-voxel reference built on the voxel accessors.
#include <gtest/gtest.h>
#include <zova/frame.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/edit_support.hpp"
#include "support/log_capture.hpp"
#include "support/scene.hpp"

namespace {

using zova_test::OwnedFrame;
using zova_test::RandomFrame;
using zova_test::rgb;
using zova_test::voxel_at;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

const std::string kAliasWarning =
    "ZOVA WARNING: src and dst frames alias, cloning src frame before combining\n";

OwnedFrame* clone_of(const ZOVAframe& f) {
    auto* copy = new OwnedFrame;
    EXPECT_EQ(zova_frame_clone(&f, &copy->f), ZOVA_SUCCESS);
    return copy;
}

// Target coordinate of a source voxel, or false when it falls outside [0, size).
bool target_of(int64_t offset, uint64_t pos, uint64_t size, uint64_t* out) {
    // Compared in 128 bits: the sum may leave the i64 range.
    const __int128 t = static_cast<__int128>(offset) + static_cast<__int128>(pos);
    if (t < 0 || t >= static_cast<__int128>(size))
        return false;
    *out = static_cast<uint64_t>(t);
    return true;
}

// The compositing rule voxel by voxel: src in map order, voxels z, y, x.
void reference_compose(ZOVAframe* dst, const ZOVAframe& src, int64_t ox, int64_t oy, int64_t oz,
                       bool add) {
    for (uint32_t bz = 0; bz < src.depth; bz++)
        for (uint32_t by = 0; by < src.height; by++)
            for (uint32_t bx = 0; bx < src.width; bx++) {
                const ZOVAbrick* b = zova_frame_get_brick(&src, bx, by, bz);
                if (b == nullptr)
                    continue;
                for (uint32_t z = 0; z < 8; z++)
                    for (uint32_t y = 0; y < 8; y++)
                        for (uint32_t x = 0; x < 8; x++) {
                            const uint32_t word = zova_brick_get_voxel(b, x, y, z);
                            uint64_t tx, ty, tz;
                            if (!zova_test::filled(word) ||
                                !target_of(ox, 8 * bx + x, 8ull * dst->width, &tx) ||
                                !target_of(oy, 8 * by + y, 8ull * dst->height, &ty) ||
                                !target_of(oz, 8 * bz + z, 8ull * dst->depth, &tz))
                                continue;
                            // set_voxel is exactly the rule: a filled word takes a
                            // cleared slot; 0 frees a slot left with nothing filled.
                            ASSERT_EQ(zova_frame_set_voxel(dst, tx, ty, tz, add ? word : 0),
                                      ZOVA_SUCCESS);
                        }
            }
}

// Same voxels, same slots in the same cells, same free-list head.
void expect_same_frame(const ZOVAframe& got, const ZOVAframe& want) {
    ASSERT_TRUE(zova_test::same_voxels(got, want));
    const uint64_t cells = uint64_t{got.width} * got.height * got.depth;
    EXPECT_EQ(std::memcmp(got.map, want.map, cells * sizeof(uint32_t)), 0);
    EXPECT_EQ(got.firstFreeBrick, want.firstFreeBrick);
    zova_test::expect_consistent_pool(got);
}

struct OffsetCase {
    int64_t x, y, z;
};

// Whole-brick offsets take the brick path, others the voxel path; the rest
// reach past the frame or towards the i64 limits.
const OffsetCase kOffsets[] = {{0, 0, 0},        {-8, 0, 0},      {8, 16, -8},
                               {-16, -8, 24},    {3, -5, 7},      {-13, 2, 9},
                               {1, 1, 1},        {-7, -7, -7},    {23, 0, 0},
                               {24, 0, 0},       {-40, 0, 0},     {-39, 0, 0},
                               {kMax, 0, 0},     {kMin, 0, 0},    {0, kMax - 3, 0},
                               {0, 0, kMin + 5}, {kMax, kMin, 5}, {kMin + 8, 0, kMax - 7}};

TEST(FrameCompose, MatchesPerVoxelReference) {
    uint32_t seed = 1;
    for (const OffsetCase& off : kOffsets)
        for (const bool add : {true, false}) {
            SCOPED_TRACE(testing::Message() << (add ? "add" : "subtract") << " at " << off.x << ", "
                                            << off.y << ", " << off.z);
            RandomFrame src(5, 3, 2, seed++, 0.6, 0.3);
            // Few slots to start with, so pasting has to grow the pool.
            OwnedFrame dst;
            ASSERT_EQ(zova_frame_create_preallocated(&dst.f, 3, 4, 3, 1, 1), ZOVA_SUCCESS);
            zova_test::fill_random(&dst.f, seed++, 0.5, 0.5);
            // Every other case pastes src first, so that subtracting empties bricks.
            if (seed / 4 % 2 == 1)
                reference_compose(&dst.f, src.f, off.x, off.y, off.z, true);
            std::unique_ptr<OwnedFrame> want(clone_of(dst.f));
            reference_compose(&want->f, src.f, off.x, off.y, off.z, add);
            std::unique_ptr<OwnedFrame> before(clone_of(src.f));

            const ZOVAerror status = add ? zova_frame_add(&dst.f, &src.f, off.x, off.y, off.z)
                                         : zova_frame_subtract(&dst.f, &src.f, off.x, off.y, off.z);
            ASSERT_EQ(status, ZOVA_SUCCESS);
            expect_same_frame(dst.f, want->f);
            EXPECT_TRUE(zova_test::same_voxels(src.f, before->f));  // src is only read
        }
}

TEST(FrameCompose, FrameWithItself) {
    struct Case {
        bool add;
        OffsetCase off;
    };
    for (const Case c : {Case{true, {0, 0, 0}}, Case{false, {0, 0, 0}}, Case{true, {3, -2, 8}},
                         Case{false, {-8, 5, 0}}}) {
        SCOPED_TRACE(testing::Message() << c.add << " " << c.off.x);
        RandomFrame f(3, 3, 2, 77, 0.7, 0.4);
        std::unique_ptr<OwnedFrame> want(clone_of(f.f));
        {
            std::unique_ptr<OwnedFrame> src(clone_of(f.f));
            reference_compose(&want->f, src->f, c.off.x, c.off.y, c.off.z, c.add);
        }
        ZOVAerror status = ZOVA_SUCCESS;
        const std::string log = zova_test::output_of([&] {
            status = c.add ? zova_frame_add(&f.f, &f.f, c.off.x, c.off.y, c.off.z)
                           : zova_frame_subtract(&f.f, &f.f, c.off.x, c.off.y, c.off.z);
        });
        ASSERT_EQ(status, ZOVA_SUCCESS);
        EXPECT_EQ(log, kAliasWarning);
        expect_same_frame(f.f, want->f);
    }

    // Subtracting a frame from itself clears it and frees every slot that held
    // a filled voxel; only the slot that never held one stays.
    RandomFrame f(4, 2, 2, 5, 0.8, 0.3);
    const uint32_t slots = zova_frame_get_num_bricks(&f.f);
    ASSERT_GT(slots, 2u);
    zova_test::output_of(
        [&] { ASSERT_EQ(zova_frame_subtract(&f.f, &f.f, 0, 0, 0), ZOVA_SUCCESS); });
    EXPECT_EQ(zova_frame_get_num_voxels(&f.f), 0u);
    EXPECT_EQ(zova_frame_get_num_bricks(&f.f), 1u);
}

TEST(FrameCompose, PartExamples) {
    // add at (-8, 0, 0) drops the first brick column and shifts the rest left.
    OwnedFrame src(3, 1, 1), dst(3, 1, 1);
    for (uint32_t b = 0; b < 3; b++)
        ASSERT_EQ(zova_frame_set_voxel(&src.f, 8 * b + 2, 1, 1, rgb(b, 0, 0)), ZOVA_SUCCESS);
    ASSERT_EQ(zova_frame_add(&dst.f, &src.f, -8, 0, 0), ZOVA_SUCCESS);
    EXPECT_EQ(voxel_at(dst.f, 2, 1, 1), rgb(1, 0, 0));
    EXPECT_EQ(voxel_at(dst.f, 10, 1, 1), rgb(2, 0, 0));
    EXPECT_EQ(zova_frame_get_num_voxels(&dst.f), 2u);

    // A word with alpha 0 but colour bits is not pasted, even over a filled voxel.
    OwnedFrame ghost(1, 1, 1);
    ZOVAbrick b{};
    b.voxels[0] = 0xFF000000u;
    ASSERT_EQ(zova_frame_set_brick(&ghost.f, 0, 0, 0, &b), ZOVA_SUCCESS);
    ASSERT_EQ(zova_frame_add(&dst.f, &ghost.f, 2, 1, 1), ZOVA_SUCCESS);
    ASSERT_EQ(zova_frame_add(&dst.f, &ghost.f, 16, 0, 0), ZOVA_SUCCESS);
    EXPECT_EQ(voxel_at(dst.f, 2, 1, 1), rgb(1, 0, 0));
    EXPECT_EQ(zova_frame_get_num_bricks(&dst.f), 2u);  // no slot taken for nothing
}

TEST(FrameCompose, EmptyFrames) {
    OwnedFrame none(0, 2, 2), full(2, 2, 2);
    ASSERT_EQ(zova_frame_set_voxel(&full.f, 3, 3, 3, rgb(1, 2, 3)), ZOVA_SUCCESS);
    EXPECT_EQ(zova_frame_add(&full.f, &none.f, 0, 0, 0), ZOVA_SUCCESS);
    EXPECT_EQ(zova_frame_subtract(&full.f, &none.f, 0, 0, 0), ZOVA_SUCCESS);
    EXPECT_EQ(zova_frame_add(&none.f, &full.f, 0, 0, 0), ZOVA_SUCCESS);
    EXPECT_EQ(zova_frame_subtract(&none.f, &full.f, 0, 0, 0), ZOVA_SUCCESS);
    EXPECT_EQ(zova_frame_get_num_voxels(&full.f), 1u);
    EXPECT_EQ(zova_frame_get_num_bricks(&none.f), 0u);
}

// Clipping voxel by voxel, then freeing every slot left without a filled voxel.
void reference_clip(ZOVAframe* f, const ZOVAboundingBox& b) {
    for (uint64_t z = 0; z < 8ull * f->depth; z++)
        for (uint64_t y = 0; y < 8ull * f->height; y++)
            for (uint64_t x = 0; x < 8ull * f->width; x++) {
                const auto in = [](uint64_t v, int64_t lo, int64_t hi) {
                    return static_cast<__int128>(lo) <= v && v <= static_cast<__int128>(hi);
                };
                if (in(x, b.xMin, b.xMax) && in(y, b.yMin, b.yMax) && in(z, b.zMin, b.zMax))
                    continue;
                if (zova_test::filled(voxel_at(*f, x, y, z))) {
                    ASSERT_EQ(zova_frame_set_voxel(f, x, y, z, 0), ZOVA_SUCCESS);
                }
            }
    zova_test::free_empty_slots(f);
}

TEST(FrameClip, MatchesPerVoxelReference) {
    const ZOVAboundingBox boxes[] = {
        {0, 0, 0, 23, 15, 31},     // the whole frame
        {3, 5, 2, 17, 9, 30},      // cuts through bricks on every axis
        {0, 0, 0, 7, kMax, kMax},  // i64 limits: (max + 7) / 8 would wrap
        {kMin, kMin, kMin, kMax, kMax, kMax},
        {8, 8, 8, 15, 15, 15},     // exactly one brick
        {-5, -5, -5, -1, 40, 40},  // beside the frame
        {24, 0, 0, 100, 15, 31},   // beyond it
        {10, 0, 0, 9, 15, 31},     // min above max
        {kMax, kMax, kMax, kMax, kMax, kMax},
        {kMin, kMin, kMin, kMin, kMin, kMin},
        {-3, 7, 16, 8, 8, kMax},
    };
    uint32_t seed = 100;
    for (const ZOVAboundingBox& box : boxes) {
        SCOPED_TRACE(testing::Message() << box.xMin << " " << box.yMin << " " << box.zMin << " "
                                        << box.xMax << " " << box.yMax << " " << box.zMax);
        RandomFrame f(3, 2, 4, seed++, 0.7, 0.4);
        std::unique_ptr<OwnedFrame> want(clone_of(f.f));
        reference_clip(&want->f, box);
        ASSERT_EQ(zova_frame_clip(&f.f, &box), ZOVA_SUCCESS);
        ASSERT_TRUE(zova_test::same_voxels(f.f, want->f));
        zova_test::expect_consistent_pool(f.f);
        zova_test::expect_no_empty_slots(f.f);
    }
}

TEST(FrameClip, KeepsLastVoxelOfBoxAndFreesTheRest) {
    OwnedFrame f(2, 1, 1);
    ASSERT_EQ(zova_frame_set_voxel(&f.f, 7, 0, 0, rgb(1, 1, 1)), ZOVA_SUCCESS);
    ASSERT_EQ(zova_frame_set_voxel(&f.f, 8, 0, 0, rgb(2, 2, 2)), ZOVA_SUCCESS);
    const ZOVAboundingBox box{0, 0, 0, 7, 7, 7};
    ASSERT_EQ(zova_frame_clip(&f.f, &box), ZOVA_SUCCESS);
    EXPECT_EQ(voxel_at(f.f, 7, 0, 0), rgb(1, 1, 1));
    EXPECT_EQ(zova_frame_get_brick(&f.f, 1, 0, 0), nullptr);
    EXPECT_EQ(f.f.firstFreeBrick, 1u);  // the freed slot is next in line

    OwnedFrame none(0, 0, 0);
    EXPECT_EQ(zova_frame_clip(&none.f, &box), ZOVA_SUCCESS);
}

// The clean-up rule voxel by voxel through the map, removals counting at once.
void reference_remove(ZOVAframe* f, uint32_t counts) {
    const int64_t w = 8 * int64_t{f->width}, h = 8 * int64_t{f->height}, d = 8 * int64_t{f->depth};
    const auto at = [&](int64_t x, int64_t y, int64_t z) {
        if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= d)
            return 0u;
        return zova_test::filled(voxel_at(*f, x, y, z)) ? 1u : 0u;
    };
    for (uint32_t bz = 0; bz < f->depth; bz++)
        for (uint32_t by = 0; by < f->height; by++)
            for (uint32_t bx = 0; bx < f->width; bx++) {
                if (zova_frame_get_brick(f, bx, by, bz) == nullptr)
                    continue;
                for (int64_t z = 8 * bz; z < 8 * bz + 8; z++)
                    for (int64_t y = 8 * by; y < 8 * by + 8; y++)
                        for (int64_t x = 8 * bx; x < 8 * bx + 8; x++) {
                            if (!at(x, y, z))
                                continue;
                            const uint32_t n = at(x - 1, y, z) + at(x + 1, y, z) + at(x, y - 1, z) +
                                               at(x, y + 1, z) + at(x, y, z - 1) + at(x, y, z + 1);
                            if (counts >> n & 1u) {
                                ASSERT_EQ(zova_frame_set_voxel(f, x, y, z, 0), ZOVA_SUCCESS);
                            }
                        }
                const ZOVAbrick* b = zova_frame_get_brick(f, bx, by, bz);
                if (b != nullptr && zova_brick_get_num_voxels(b) == 0) {
                    ASSERT_EQ(zova_frame_set_brick(f, bx, by, bz, nullptr), ZOVA_SUCCESS);
                }
            }
}

struct CleanupCase {
    const char* name;
    void (*run)(ZOVAframe*);
    uint32_t counts;
};
const CleanupCase kCleanups[] = {{"occluded", zova_frame_remove_occluded, 1u << 0},
                                 {"orphaned", zova_frame_remove_orphaned, 1u << 6}};

TEST(FrameCleanup, MatchesPerVoxelReference) {
    uint32_t seed = 300;
    for (const CleanupCase& c : kCleanups)
        for (const double density : {0.05, 0.5, 0.95}) {
            SCOPED_TRACE(testing::Message() << c.name << " density " << density);
            RandomFrame f(3, 4, 2, seed++, 0.8, density);
            std::unique_ptr<OwnedFrame> want(clone_of(f.f));
            reference_remove(&want->f, c.counts);
            c.run(&f.f);
            ASSERT_TRUE(zova_test::same_voxels(f.f, want->f));
            zova_test::expect_consistent_pool(f.f);
            zova_test::expect_no_empty_slots(f.f);
        }
}

// A solid block of n^3 voxels with its corner at `at`.
void solid_block(ZOVAframe* f, uint32_t n, uint32_t at) {
    for (uint32_t z = 0; z < n; z++)
        for (uint32_t y = 0; y < n; y++)
            for (uint32_t x = 0; x < n; x++)
                ASSERT_EQ(zova_frame_set_voxel(f, at + x, at + y, at + z, rgb(x, y, z)),
                          ZOVA_SUCCESS);
}

TEST(FrameCleanup, PartExamples) {
    // An isolated voxel goes with occluded and stays with orphaned; the centre
    // of a solid 3^3 block (across a brick boundary) the other way round.
    for (const CleanupCase& c : kCleanups) {
        SCOPED_TRACE(c.name);
        OwnedFrame f(2, 2, 2);
        ASSERT_EQ(zova_frame_set_voxel(&f.f, 2, 2, 2, rgb(9, 9, 9)), ZOVA_SUCCESS);
        solid_block(&f.f, 3, 7);
        c.run(&f.f);
        const bool occluded = c.counts == 1;
        EXPECT_EQ(zova_test::filled(voxel_at(f.f, 2, 2, 2)), !occluded);
        EXPECT_EQ(zova_test::filled(voxel_at(f.f, 8, 8, 8)), occluded);
        EXPECT_EQ(zova_frame_get_num_voxels(&f.f), 27u);  // one of 28 removed
    }

    // In a solid 4^3 block at the origin the walk removes four interior voxels
    // while their neighbours are still all filled, and keeps the other four.
    OwnedFrame f(1, 1, 1);
    solid_block(&f.f, 4, 0);
    zova_frame_remove_orphaned(&f.f);
    for (uint32_t z = 1; z < 3; z++)
        for (uint32_t y = 1; y < 3; y++)
            for (uint32_t x = 1; x < 3; x++) {
                const bool removed = (x + y + z) % 2 == 1;  // (1,1,1), (2,2,1), (2,1,2), (1,2,2)
                EXPECT_EQ(zova_test::filled(voxel_at(f.f, x, y, z)), !removed) << x << y << z;
            }
    EXPECT_EQ(zova_frame_get_num_voxels(&f.f), 60u);

    // A frame filled solid loses no boundary voxel: outside neighbours are empty.
    OwnedFrame full(1, 1, 1);
    solid_block(&full.f, 8, 0);
    zova_frame_remove_orphaned(&full.f);
    for (uint32_t a = 0; a < 8; a++)
        for (uint32_t b = 0; b < 8; b++)
            EXPECT_TRUE(zova_test::filled(voxel_at(full.f, 0, a, b)) &&
                        zova_test::filled(voxel_at(full.f, 7, a, b)) &&
                        zova_test::filled(voxel_at(full.f, a, 0, b)) &&
                        zova_test::filled(voxel_at(full.f, a, b, 7)));

    OwnedFrame none(2, 0, 1);
    zova_frame_remove_occluded(&none.f);
    zova_frame_remove_orphaned(&none.f);
}

}  // namespace
