// Frame memory reused across frames: a player frees one frame and creates the
// next of the same size, which must get the freed blocks back, map and bricks
// each from their own cache.
#include <gtest/gtest.h>
#include <zova/frame.h>

#include <cstdint>

#include "frame/brick_memory.hpp"

TEST(BrickMemory, NextFrameOfTheSameSizeReusesTheFreedMapAndBricks) {
    // 128^3 cells: an 8 MB map; 4096 bricks: 8 MB of bricks.
    ZOVAframe first;
    ASSERT_EQ(zova_frame_create_preallocated(&first, 128, 128, 128, 4096, 1), ZOVA_SUCCESS);
    const uint32_t* map = first.map;
    const ZOVAbrick* bricks = first.bricks;
    first.map[128 * 128 * 128 - 1] = 7;
    zova_frame_destroy(&first);

    ZOVAframe next;
    ASSERT_EQ(zova_frame_create_preallocated(&next, 128, 128, 128, 4000, 1), ZOVA_SUCCESS);
    EXPECT_EQ(next.map, map);
    EXPECT_EQ(next.bricks, bricks);
    // A reused map is cleared like a fresh one.
    EXPECT_EQ(next.map[128 * 128 * 128 - 1], ZOVA_BRICK_IDX_EMPTY);

    // While `next` holds them, another frame gets blocks of its own.
    ZOVAframe other;
    ASSERT_EQ(zova_frame_create_preallocated(&other, 128, 128, 128, 4096, 1), ZOVA_SUCCESS);
    EXPECT_NE(other.map, next.map);
    EXPECT_NE(other.bricks, next.bricks);
    zova_frame_destroy(&other);
    zova_frame_destroy(&next);
}

TEST(BrickMemory, MapBlocksOfEverySizeHoldTheirCells) {
    for (const uint64_t cells : {uint64_t{0}, uint64_t{1}, uint64_t{1000}, uint64_t{1} << 19,
                                 uint64_t{1} << 21, uint64_t{1} << 24}) {
        uint32_t* map = zova::allocate_map_cells(cells);
        ASSERT_NE(map, nullptr) << cells;
        map[0] = 1;
        if (cells > 1)
            map[cells - 1] = 2;
        zova::free_map_cells(map, cells);
    }
}
