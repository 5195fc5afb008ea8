// The loader visits only leaves and active tiles; it must give exactly what
// the plain per-voxel sampling of the box gives, for any box and axis order.
#include <zova/nanovdb.h>

#include <nanovdb/util/GridChecksum.h>

#include "nanovdb/nvdb_load.hpp"
#include "nvdb_support.hpp"

namespace zova_test {
namespace {

using nanovdb::Coord;
using nanovdb::CoordBBox;

// Scattered voxels, a constant 8^3 block (a tile in a lower node), a
// constant 128^3 block (a tile in an upper node) and, patched in, an active
// root tile: every kind of active value the tree can hold.
Handle tiled_grid() {
    std::vector<GridVoxel> voxels;
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; i++) {
        seed = seed * 1664525u + 1013904223u;
        const int x = static_cast<int>(seed % 200) - 60;
        const int y = static_cast<int>((seed >> 8) % 150) - 30;
        const int z = static_cast<int>((seed >> 16) % 170) - 90;
        voxels.push_back({x, y, z, Vec3f((seed % 97) / 96.0f, 0.3f, ((seed >> 4) % 11) / 10.0f)});
    }
    const std::vector<GridCube> cubes = {
        {CoordBBox(Coord(-16, 8, 0), Coord(-9, 15, 7)), Vec3f(0.1f, 0.2f, 0.3f)},
        {CoordBBox(Coord(128, 0, 0), Coord(255, 127, 127)), Vec3f(0.9f, 0.8f, 0.7f)},
        // An upper node of its own, turned into a root tile below. The builder
        // orders root tiles by origin: this one, the largest, puts its nodes
        // last in their level arrays.
        {CoordBBox(Coord(4096, -4096, -4096), Coord(4096, -4096, -4096)), Vec3f(1.0f)},
    };
    Handle handle = build_grid(voxels, cubes);
    auto* grid = handle.grid<Vec3f>();
    auto* root = grid->tree().root().data();
    for (uint32_t i = 0; i < root->mTableSize; i++) {
        auto* tile = root->tile(i);
        if (tile->origin() == Coord(4096, -4096, -4096)) {
            tile->child = 0;
            tile->state = 1;
            tile->value = Vec3f(0.0f, 0.5f, 1.0f);
        }
    }
    // Its upper, lower and leaf node, the last of each level, leave the tree.
    auto* tree = grid->tree().data();
    for (int level = 0; level < 3; level++)
        tree->mNodeCount[level] -= 1;
    nanovdb::updateChecksum(*grid, nanovdb::ChecksumMode::Partial);
    return handle;
}

TEST(NvdbWalk, EqualsPlainSamplingForBoxesAndAxisOrders) {
    const Handle handle = tiled_grid();
    const auto& grid = *handle.grid<Vec3f>();
    const std::vector<uint8_t> file = file_bytes(handle, nanovdb::io::Codec::BLOSC);
    const ZOVAboundingBox boxes[] = {
        box_of(-64, -32, -96, 79, 95, 47),    // the scattered voxels and the lower tile
        box_of(-21, -3, 5, 130, 42, 60),      // unaligned corners, ragged extents
        box_of(120, -5, 120, 263, 130, 135),  // across the upper tile's faces
        box_of(4080, -12, -24, 4105, 3, 7),   // the root tile's edge at (4096, -1, -1)
        box_of(-17, 7, -1, -8, 16, 8),        // around the lower tile
    };
    const uint32_t orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                   {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    uint64_t compared = 0;
    for (const ZOVAboundingBox& box : boxes)
        for (const auto& o : orders) {
            SCOPED_TRACE(testing::Message() << "box from " << box.xMin << "," << box.yMin << ","
                                            << box.zMin << " axes " << o[0] << o[1] << o[2]);
            zova::nvdb::LoadPlan plan;
            ASSERT_EQ(zova::nvdb::plan_load(box, o[0], o[1], o[2], &plan), ZOVA_SUCCESS);
            OwnedFrame got;
            ASSERT_EQ(zova::nvdb::load_from_memory(file.data(), file.size(), plan, &got.f),
                      ZOVA_SUCCESS);
            const PlainLoad want = plain_load(grid, box, o[0], o[1], o[2]);
            EXPECT_EQ(got.f.width, want.bricks[0]);
            EXPECT_EQ(got.f.height, want.bricks[1]);
            EXPECT_EQ(got.f.depth, want.bricks[2]);
            EXPECT_EQ(zova_frame_get_num_bricks(&got.f), want.numBricks);
            EXPECT_EQ(stored_voxels(got.f), want.voxels);
            compared += want.voxels.size();
        }
    EXPECT_GT(compared, 100000u);  // the tiles were met, not only scattered voxels
}

// With permuted axes the box is per grid axis: grid axis z, named as the
// frame's y, brings both its extent and its lower bound along.
TEST(NvdbWalk, PermutedBoxIsGivenPerGridAxis) {
    Handle handle = build_grid({{10, 20, 30, Vec3f(1.0f, 0.0f, 0.0f)}});
    // A full checksum (over every node) is validated too.
    nanovdb::updateChecksum(*handle.grid<Vec3f>(), nanovdb::ChecksumMode::Full);
    const std::vector<uint8_t> file = file_bytes(handle, nanovdb::io::Codec::NONE);
    const ZOVAboundingBox box = box_of(8, 16, 24, 15, 31, 55);  // 1 x 2 x 4 bricks
    zova::nvdb::LoadPlan plan;
    ASSERT_EQ(zova::nvdb::plan_load(box, 0, 2, 1, &plan), ZOVA_SUCCESS);
    OwnedFrame got;
    ASSERT_EQ(zova::nvdb::load_from_memory(file.data(), file.size(), plan, &got.f), ZOVA_SUCCESS);
    EXPECT_EQ(got.f.width, 1u);
    EXPECT_EQ(got.f.height, 4u);                          // grid z's extent
    EXPECT_EQ(got.f.depth, 2u);                           // grid y's extent
    const VoxelMap want = {{{2, 6, 4}, rgb(255, 0, 0)}};  // (10-8, 30-24, 20-16)
    EXPECT_EQ(stored_voxels(got.f), want);
}

}  // namespace
}  // namespace zova_test
