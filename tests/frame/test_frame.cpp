/*
 * Checks frame creation, edits, cloning and destruction by reading the frame's map, brick pool and
 * free-list head beside what the accessors return. A map cell holds either a slot number in the
 * pool or ZOVA_BRICK_IDX_EMPTY. A free slot keeps the number of the next free one in voxels[0],
 * and firstFreeBrick is the head of that chain. Slot numbers are asserted exactly, so the tests
 * also fix the order in which slots are handed out and given back.
 */
#include <gtest/gtest.h>
#include <zova/frame.h>

#include <cstring>

#include "support/log_capture.hpp"

namespace {

// Red is the top byte and alpha the lowest; non-zero alpha makes a voxel filled, so 0x12345600 has
// colour bits but counts as unfilled.
constexpr uint32_t kRed = 0xFF000000u | 0xFF;

// Pass it by reference: a copy would hold the same pointers and destroy them a second time.
struct Frame {
    ZOVAframe f{};
    Frame(uint32_t w, uint32_t h, uint32_t d) {
        EXPECT_EQ(zova_frame_create(&f, w, h, d), ZOVA_SUCCESS);
    }
    ~Frame() { zova_frame_destroy(&f); }
};

// Compares raw bytes, padding included, so it holds only when the whole struct was cleared. The
// static reference has its padding zeroed as well.
bool is_zero(const ZOVAframe& f) {
    static const ZOVAframe zero{};
    return std::memcmp(&f, &zero, sizeof(f)) == 0;
}

}  // namespace

TEST(Frame, FreshFrameIsEmpty) {
    Frame fr(2, 2, 2);
    EXPECT_EQ(fr.f.bricksCap, 8u);
    EXPECT_EQ(fr.f.firstFreeBrick, 0u);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(fr.f.map[i], ZOVA_BRICK_IDX_EMPTY);
        // The free list starts out in slot order: 0 leads to 1, and so on up to 7, which ends it.
        EXPECT_EQ(fr.f.bricks[i].voxels[0], i < 7 ? i + 1 : ZOVA_BRICK_IDX_EMPTY);
    }
    EXPECT_EQ(zova_frame_get_num_bricks(&fr.f), 0u);
    EXPECT_EQ(zova_frame_get_num_voxels(&fr.f), 0u);
    for (uint64_t z = 0; z < 16; z += 5)
        for (uint64_t y = 0; y < 16; y += 3)
            for (uint64_t x = 0; x < 16; x++) {
                // Starts non-zero so that a getter that wrote nothing would fail the check.
                uint32_t v = 1;
                zova_frame_get_voxel(&fr.f, x, y, z, &v);
                EXPECT_EQ(v, 0u);
            }
}

// 16^3 bricks are 4096 cells, yet the pool starts with 256 slots and grows on demand.
TEST(Frame, PoolSizes) {
    Frame big(16, 16, 16);
    EXPECT_EQ(big.f.bricksCap, 256u);
    // Fills the bottom layer of cells in map order: b = 17 gives voxel (8, 8, 0), which lies in
    // cell 17.
    for (uint32_t b = 0; b < 256; b++)
        ASSERT_EQ(zova_frame_set_voxel(&big.f, (b % 16) * 8, (b / 16) * 8, 0, kRed), ZOVA_SUCCESS);
    EXPECT_EQ(big.f.bricksCap, 256u);
    EXPECT_EQ(big.f.firstFreeBrick, ZOVA_BRICK_IDX_EMPTY);
    ASSERT_EQ(zova_frame_set_voxel(&big.f, 0, 0, 8, kRed), ZOVA_SUCCESS);  // 257th brick
    EXPECT_EQ(big.f.bricksCap, 512u);
    EXPECT_EQ(zova_frame_get_num_bricks(&big.f), 257u);
    // Voxel (0, 0, 8) lies in brick (0, 0, 1), so its cell is 0 + 16 * (0 + 16 * 1) = 256.
    EXPECT_EQ(big.f.map[256], 256u);  // took the first new slot

    ZOVAframe one;
    // A request for 0 bricks still yields a pool of one slot.
    ASSERT_EQ(zova_frame_create_preallocated(&one, 1, 1, 1, 0, 1), ZOVA_SUCCESS);
    EXPECT_EQ(one.bricksCap, 1u);
    zova_frame_destroy(&one);
}

TEST(Frame, ClearingLastVoxelFreesSlotForReuse) {
    Frame fr(2, 1, 1);
    ASSERT_EQ(zova_frame_set_voxel(&fr.f, 1, 2, 3, kRed), ZOVA_SUCCESS);
    ASSERT_EQ(zova_frame_set_voxel(&fr.f, 9, 0, 0, kRed), ZOVA_SUCCESS);
    EXPECT_EQ(fr.f.map[0], 0u);
    EXPECT_EQ(fr.f.map[1], 1u);
    EXPECT_EQ(zova_frame_get_num_bricks(&fr.f), 2u);

    ASSERT_EQ(zova_frame_set_voxel(&fr.f, 1, 2, 3, 0), ZOVA_SUCCESS);
    EXPECT_EQ(fr.f.map[0], ZOVA_BRICK_IDX_EMPTY);
    EXPECT_EQ(zova_frame_get_num_bricks(&fr.f), 1u);
    EXPECT_EQ(fr.f.firstFreeBrick, 0u);  // last freed is reused first
    ASSERT_EQ(zova_frame_set_voxel(&fr.f, 9, 0, 0, 0), ZOVA_SUCCESS);
    // The list is now 1, then 0: each freed slot goes in front of those freed before it.
    EXPECT_EQ(fr.f.firstFreeBrick, 1u);
    ASSERT_EQ(zova_frame_set_voxel(&fr.f, 2, 2, 2, kRed), ZOVA_SUCCESS);
    // Slot 1 served cell 1 before and serves cell 0 now; a slot isn't tied to a cell.
    EXPECT_EQ(fr.f.map[0], 1u);
    uint32_t v = 0;
    zova_frame_get_voxel(&fr.f, 2, 2, 2, &v);
    EXPECT_EQ(v, kRed);
    zova_frame_get_voxel(&fr.f, 1, 2, 3, &v);
    EXPECT_EQ(v, 0u);  // the reused slot was cleared
}

TEST(Frame, AlphaZeroVoxels) {
    Frame fr(1, 1, 1);
    // Into an empty cell: nothing is allocated.
    ASSERT_EQ(zova_frame_set_voxel(&fr.f, 0, 0, 0, 0x12345600u), ZOVA_SUCCESS);
    EXPECT_EQ(fr.f.map[0], ZOVA_BRICK_IDX_EMPTY);
    EXPECT_EQ(fr.f.firstFreeBrick, 0u);
    // Into a brick that keeps other filled voxels: the whole word is stored.
    zova_frame_set_voxel(&fr.f, 7, 7, 7, kRed);
    ASSERT_EQ(zova_frame_set_voxel(&fr.f, 1, 0, 0, 0x12345600u), ZOVA_SUCCESS);
    uint32_t v = 0;
    zova_frame_get_voxel(&fr.f, 1, 0, 0, &v);
    EXPECT_EQ(v, 0x12345600u);
    // Both counts go by alpha, so the stored word at (1, 0, 0) adds nothing although the getter
    // returns it.
    EXPECT_EQ(zova_frame_get_num_voxels(&fr.f), 1u);
    EXPECT_EQ(zova_brick_get_num_voxels(zova_frame_get_brick(&fr.f, 0, 0, 0)), 1u);
}

TEST(Frame, SetBrick) {
    Frame fr(2, 2, 1);
    ZOVAbrick zero;
    zova_brick_clear(&zero);
    ASSERT_EQ(zova_frame_set_brick(&fr.f, 1, 1, 0, &zero), ZOVA_SUCCESS);
    EXPECT_NE(zova_frame_get_brick(&fr.f, 1, 1, 0), nullptr);  // kept though empty
    EXPECT_EQ(zova_frame_get_num_bricks(&fr.f), 1u);

    // Clearing a cell that has no brick must not push anything onto the free list, so the head has
    // to stay the same.
    const uint32_t freeHead = fr.f.firstFreeBrick;
    ASSERT_EQ(zova_frame_set_brick(&fr.f, 0, 1, 0, nullptr), ZOVA_SUCCESS);
    EXPECT_EQ(fr.f.firstFreeBrick, freeHead);

    ZOVAbrick b;
    zova_brick_clear(&b);
    zova_brick_set_voxel(&b, 3, 4, 5, kRed);
    // Voxels run x fastest, then y, then z: (3, 4, 5) is index 3 + 32 + 320 = 355.
    EXPECT_EQ(b.voxels[3 + 8 * 4 + 64 * 5], kRed);
    ASSERT_EQ(zova_frame_set_brick(&fr.f, 1, 1, 0, &b), ZOVA_SUCCESS);
    EXPECT_EQ(zova_brick_get_voxel(zova_frame_get_brick(&fr.f, 1, 1, 0), 3, 4, 5), kRed);
    ASSERT_EQ(zova_frame_set_brick(&fr.f, 1, 1, 0, nullptr), ZOVA_SUCCESS);
    EXPECT_EQ(zova_frame_get_brick(&fr.f, 1, 1, 0), nullptr);
    EXPECT_EQ(zova_frame_get_num_bricks(&fr.f), 0u);
}

TEST(Frame, CloneIsIndependent) {
    Frame src(2, 2, 2);
    zova_frame_set_voxel(&src.f, 3, 3, 3, kRed);
    zova_frame_set_voxel(&src.f, 12, 3, 9, kRed);
    zova_frame_set_voxel(&src.f, 3, 3, 3, 0);  // leaves a freed slot at the head
    ZOVAframe dst;
    ASSERT_EQ(zova_frame_clone(&src.f, &dst), ZOVA_SUCCESS);
    EXPECT_EQ(dst.bricksCap, src.f.bricksCap);
    EXPECT_EQ(dst.firstFreeBrick, src.f.firstFreeBrick);
    EXPECT_EQ(0, std::memcmp(dst.map, src.f.map, 8 * 4));
    // All 8 slots are compared, free ones too, because their voxels[0] carries the links of the
    // free list.
    EXPECT_EQ(0, std::memcmp(dst.bricks, src.f.bricks, 8 * sizeof(ZOVAbrick)));

    // One edit takes the free slot at the head and the next frees a used one, so shared map or
    // brick memory would show up in src.
    zova_frame_set_voxel(&dst, 0, 0, 0, 0x00FF00FFu);
    zova_frame_set_voxel(&dst, 12, 3, 9, 0);
    uint32_t v = 0;
    zova_frame_get_voxel(&src.f, 12, 3, 9, &v);
    EXPECT_EQ(v, kRed);
    zova_frame_get_voxel(&src.f, 0, 0, 0, &v);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(zova_frame_get_num_bricks(&src.f), 1u);
    zova_frame_destroy(&dst);
}

TEST(Frame, DestroyTwiceAndZeroDimensions) {
    ZOVAframe f;
    // A zero width makes a frame without cells, which is valid and not an error.
    ASSERT_EQ(zova_frame_create(&f, 0, 4, 4), ZOVA_SUCCESS);
    EXPECT_EQ(zova_frame_get_num_bricks(&f), 0u);
    EXPECT_EQ(zova_frame_get_num_voxels(&f), 0u);
    zova_frame_destroy(&f);
    EXPECT_TRUE(is_zero(f));
    zova_frame_destroy(&f);
    EXPECT_TRUE(is_zero(f));
}

TEST(Frame, RefusesMapsTooLargeFor32BitIndexing) {
    // 2^32 cells would overflow the map arithmetic.
    const uint32_t dims[][3] = {
        {65536, 65536, 1}, {1u << 16, 1u << 8, 1u << 8}, {UINT32_MAX, 2, 1}};
    // The cell counts are 2^32, 2^32 and 2^33 - 2; in 32 bits the first two would wrap to 0 and
    // pass for an empty frame.
    for (const auto& d : dims) {
        ZOVAframe f;
        // Filled with junk first, so that is_zero proves the failing call itself cleared the
        // struct.
        std::memset(&f, 0xAB, sizeof(f));
        const std::string log = zova_test::output_of([&] {
            EXPECT_EQ(zova_frame_create(&f, d[0], d[1], d[2]), ZOVA_ERROR_INVALID_ARGUMENTS);
        });
        EXPECT_NE(log.find("ZOVA ERROR: "), std::string::npos);
        EXPECT_TRUE(is_zero(f));
        std::memset(&f, 0xAB, sizeof(f));
        zova_test::output_of([&] {
            EXPECT_EQ(zova_frame_create_preallocated(&f, d[0], d[1], d[2], 4, 0),
                      ZOVA_ERROR_INVALID_ARGUMENTS);
        });
        EXPECT_TRUE(is_zero(f));
    }
}
