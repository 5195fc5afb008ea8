// Saved frames, read back with NanoVDB's own reader: one Vec3f grid with the
// fixed name, background, transform and exactly the frame's filled voxels.
#include <zova/nanovdb.h>

#include <array>

#include "nvdb_support.hpp"
#include "support/log_capture.hpp"

namespace zova_test {
namespace {

// The map mirrors what the frame should hold, and the file is checked against it both ways: every
// mapped voxel is active with its colour, and the active count leaves no room for others.
TEST(NvdbSave, FileHoldsOneColourGridOfTheFilledVoxels) {
    OwnedFrame src(3, 2, 2);
    VoxelMap filled;
    for (uint32_t i = 0; i < 400; i++) {
        // The moduli are the frame's size in voxels, 3 x 2 x 2 bricks of 8. Positions repeat every
        // 48 steps: i = 0 and i = 48 both give (0, 0, 0).
        const uint64_t x = (i * 7) % 24, y = (i * 5) % 16, z = (i * 11) % 16;
        const uint32_t v = rgb(i % 256, (i * 3) % 256, 255 - i % 256);
        ASSERT_EQ(zova_frame_set_voxel(&src.f, x, y, z, v), ZOVA_SUCCESS);
        // Assignment, not insert: a revisited position must keep its last colour, as it does in
        // the frame.
        filled[{x, y, z}] = v;
    }
    // Empty voxels that keep colour bits, in a brick that holds filled ones:
    // they are not voxels and must not be exported.
    ASSERT_EQ(zova_frame_set_voxel(&src.f, 23, 15, 15, rgb(1, 1, 1)), ZOVA_SUCCESS);
    // The low byte is 0 where rgb() puts 0xFF. Both words lie in brick (2, 1, 1), which voxel (23,
    // 15, 15) fills.
    ASSERT_EQ(zova_frame_set_voxel(&src.f, 22, 15, 15, 0xABCDEF00u), ZOVA_SUCCESS);
    ASSERT_EQ(zova_frame_set_voxel(&src.f, 21, 15, 15, 0x12345600u), ZOVA_SUCCESS);
    filled[{23, 15, 15}] = rgb(1, 1, 1);
    const std::string path = temp_path("saved.nvdb");
    ASSERT_EQ(zova_nvdb_save(&src.f, path.c_str()), ZOVA_SUCCESS);

    const auto meta = nanovdb::io::readGridMetaData(path);
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta[0].codec, nanovdb::io::Codec::BLOSC);
    const Handle handle = nanovdb::io::readGrid(path);
    const auto* grid = handle.grid<Vec3f>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->gridCount(), 1u);
    EXPECT_STREQ(grid->gridName(), "ZOVAvolume");
    EXPECT_EQ(grid->gridClass(), nanovdb::GridClass::Unknown);
    EXPECT_EQ(grid->tree().background(), Vec3f(0.0f));
    EXPECT_EQ(grid->voxelSize(), nanovdb::Vec3d(1.0));
    // Voxel size alone would not reveal a shift; an unsymmetric point with a negative coordinate
    // also shows swapped or flipped axes.
    EXPECT_EQ(grid->indexToWorld(nanovdb::Vec3d(3.0, -5.0, 7.0)), nanovdb::Vec3d(3.0, -5.0, 7.0));
    EXPECT_EQ(grid->activeVoxelCount(), filled.size());

    auto acc = grid->getAccessor();
    for (const auto& [pos, v] : filled) {
        const auto [x, y, z] = pos;
        const nanovdb::Coord ijk(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
        ASSERT_TRUE(acc.isActive(ijk));
        // Red is the top byte: rgb(1, 1, 1) is 0x010101FF and gives 1/255 per channel. The low
        // byte is not exported.
        const Vec3f want(static_cast<float>(v >> 24) / 255.0f,
                         static_cast<float>((v >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((v >> 8) & 0xFF) / 255.0f);
        // The comparison is exact, so the division here must round just as the saved values did.
        EXPECT_EQ(acc.getValue(ijk), want);
    }
    EXPECT_FALSE(acc.isActive(nanovdb::Coord(22, 15, 15)));
    EXPECT_FALSE(acc.isActive(nanovdb::Coord(21, 15, 15)));
}

TEST(NvdbSave, EmptyAndZeroSizedFramesGiveEmptyGrids) {
    // The first frame has bricks but no filled voxel; the second has no bricks at all, its width
    // being 0.
    for (const auto& dims : {std::array<uint32_t, 3>{2, 2, 2}, std::array<uint32_t, 3>{0, 4, 4}}) {
        OwnedFrame src(dims[0], dims[1], dims[2]);
        // Both rounds use one path, so the second save must replace an existing file.
        const std::string path = temp_path("empty.nvdb");
        ASSERT_EQ(zova_nvdb_save(&src.f, path.c_str()), ZOVA_SUCCESS);
        const Handle handle = nanovdb::io::readGrid(path);
        ASSERT_NE(handle.grid<Vec3f>(), nullptr);
        EXPECT_EQ(handle.grid<Vec3f>()->activeVoxelCount(), 0u);
    }
}

TEST(NvdbSave, WriteFailures) {
    OwnedFrame src(1, 1, 1);
    ASSERT_EQ(zova_frame_set_voxel(&src.f, 1, 1, 1, rgb(9, 9, 9)), ZOVA_SUCCESS);
    // /dev/full accepts the open and fails the writes (or the final flush).
    for (const std::string& path : {temp_path("no_such_dir/x.nvdb"), std::string("/dev/full")}) {
        SCOPED_TRACE(path);
        // Comparing the whole output also proves that the error is logged just once.
        EXPECT_EQ(output_of([&] {
                      EXPECT_EQ(zova_nvdb_save(&src.f, path.c_str()), ZOVA_ERROR_FILE_WRITE);
                  }),
                  error_line("failed to write nvdb file"));
    }
    EXPECT_EQ(zova_nvdb_save(nullptr, "x"), ZOVA_ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(zova_nvdb_save(&src.f, nullptr), ZOVA_ERROR_INVALID_ARGUMENTS);
}

}  // namespace
}  // namespace zova_test
