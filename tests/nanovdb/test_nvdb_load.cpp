// Loading boxes of colour grids: the edge cases of the format mapping, the
// argument checks and the files that are not colour grids.
#include <zova/nanovdb.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "nvdb_support.hpp"
#include "support/log_capture.hpp"

namespace zova_test {
namespace {

using nanovdb::io::Codec;

// A loaded frame that owns its record.
struct Loaded {
    // Must stay declared before status: members are initialised in declaration order, and the
    // initialiser of status loads into this frame, which has to be constructed by then.
    OwnedFrame frame;
    ZOVAerror status;
    Loaded(const std::string& path, const ZOVAboundingBox& box, ZOVAaxis lr = 0, ZOVAaxis ud = 1,
           ZOVAaxis fb = 2)
        : status(zova_nvdb_load(path.c_str(), &frame.f, &box, lr, ud, fb)) {}
};

// Drops the status of the lookup; v starts at 0, so a lookup that stores nothing reads as an empty
// voxel.
uint32_t voxel_at(const ZOVAframe& f, uint64_t x, uint64_t y, uint64_t z) {
    uint32_t v = 0;
    zova_frame_get_voxel(&f, x, y, z, &v);
    return v;
}

// The grid holds three colour channels and no alpha, so 0x10203080 comes back as 0x102030FF. The
// black voxel must survive too, since presence depends on the voxel being active and not on its
// colour. The three voxels lie in bricks (0, 0, 0), (1, 0, 2) and (1, 0, 1), which gives the brick
// count of 3.
TEST(NvdbLoad, SavedFrameComesBackWithAlpha255) {
    OwnedFrame src(2, 1, 3);
    ASSERT_EQ(zova_frame_set_voxel(&src.f, 0, 0, 0, 0x10203080u), ZOVA_SUCCESS);  // alpha 128
    ASSERT_EQ(zova_frame_set_voxel(&src.f, 15, 7, 23, rgb(255, 1, 2)), ZOVA_SUCCESS);
    ASSERT_EQ(zova_frame_set_voxel(&src.f, 9, 3, 12, rgb(0, 0, 0)), ZOVA_SUCCESS);  // black
    const std::string path = temp_path("roundtrip.nvdb");
    ASSERT_EQ(zova_nvdb_save(&src.f, path.c_str()), ZOVA_SUCCESS);

    Loaded back(path, box_of(0, 0, 0, 15, 7, 23));
    ASSERT_EQ(back.status, ZOVA_SUCCESS);
    EXPECT_EQ(back.frame.f.width, 2u);
    EXPECT_EQ(back.frame.f.height, 1u);
    EXPECT_EQ(back.frame.f.depth, 3u);
    const VoxelMap want = {
        {{0, 0, 0}, 0x102030FFu}, {{15, 7, 23}, rgb(255, 1, 2)}, {{9, 3, 12}, rgb(0, 0, 0)}};
    EXPECT_EQ(stored_voxels(back.frame.f), want);
    EXPECT_EQ(zova_frame_get_num_bricks(&back.frame.f), 3u);
}

// Boxes and what they give, on one grid written by NanoVDB itself.
TEST(NvdbLoad, BoxesCutToWholeBricks) {
    const std::string path = temp_path("boxes.nvdb");
    write_grid(path, build_grid({{-8, -8, -8, Vec3f(1.0f, 0.0f, 0.0f)},
                                 {7, 7, 7, Vec3f(0.0f, 1.0f, 0.0f)},
                                 {3, 9, 10, Vec3f(0.5f, 1.0f, 0.0f)},
                                 {20, 0, 0, Vec3f(0.0f, 0.0f, 1.0f)}}));
    struct Case {
        const char* name;
        ZOVAboundingBox box;
        uint32_t w, h, d;
        VoxelMap voxels;
    };
    // Each size is the extent, maximum - minimum + 1, divided by 8 and rounded down. For x from 0
    // to 11 that is 12 / 8 = 1 brick, and x = 8 to 11 are dropped; an extent of 7 gives 0 bricks
    // and still succeeds. Frame positions count from the box minimum, so grid voxel (3, 9, 10)
    // lands on (0, 0, 0) in the shifted box. The voxel at x = 20 lies outside every box here.
    const Case cases[] = {
        {"around the origin",
         box_of(-8, -8, -8, 7, 7, 7),
         2,
         2,
         2,
         {{{0, 0, 0}, rgb(255, 0, 0)}, {{15, 15, 15}, rgb(0, 255, 0)}}},
        {"extent 12 is one brick",
         box_of(0, 0, 0, 11, 15, 15),
         1,
         2,
         2,
         {{{7, 7, 7}, rgb(0, 255, 0)}, {{3, 9, 10}, rgb(128, 255, 0)}}},
        {"extent below 8 is an empty axis", box_of(0, 0, 0, 6, 15, 15), 0, 2, 2, {}},
        {"shifted box", box_of(3, 9, 10, 10, 16, 17), 1, 1, 1, {{{0, 0, 0}, rgb(128, 255, 0)}}},
        {"box missing every voxel", box_of(100, 100, 100, 131, 131, 131), 4, 4, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded got(path, c.box);
        ASSERT_EQ(got.status, ZOVA_SUCCESS);
        EXPECT_EQ(got.frame.f.width, c.w);
        EXPECT_EQ(got.frame.f.height, c.h);
        EXPECT_EQ(got.frame.f.depth, c.d);
        EXPECT_EQ(stored_voxels(got.frame.f), c.voxels);
    }
}

// The box spans 4 x 4 x 4 bricks, of which just one may be stored. Within it, voxel (1, 2, 3) has
// index 1 + 16 + 192 = 209, and its channels are 0.2, 0.4 and 0.6 times 255. The other voxels must
// be 0 and not opaque black (0x000000FF), which is what converting the background value of
// inactive voxels would give.
TEST(NvdbLoad, InactiveVoxelsAreEmptyAndEmptyBricksAreNotStored) {
    const std::string path = temp_path("inactive.nvdb");
    write_grid(path, build_grid({{1, 2, 3, Vec3f(0.2f, 0.4f, 0.6f)}}));
    Loaded got(path, box_of(0, 0, 0, 31, 31, 31));
    ASSERT_EQ(got.status, ZOVA_SUCCESS);
    EXPECT_EQ(zova_frame_get_num_bricks(&got.frame.f), 1u);
    EXPECT_EQ(zova_frame_get_num_voxels(&got.frame.f), 1u);
    const ZOVAbrick* b = zova_frame_get_brick(&got.frame.f, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++)
        EXPECT_EQ(b->voxels[i], i == 1 + 2 * 8 + 3 * 64 ? rgb(51, 102, 153) : 0u) << i;
}

// Channels are rounded, then clamped into their byte; NaN reads as 0.
TEST(NvdbLoad, ChannelsRoundAndClamp) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec3f value;
        uint32_t voxel;
    };
    // A channel is scaled by 255 before rounding: 0.5 gives 127.5 and so 128, 0.999 gives 254.745
    // and so 255, and 1e-3 gives 0.255 and so 0. NaN needs its own handling, because ordered
    // comparisons with it are false and converting it to an integer is undefined.
    const Case cases[] = {
        {Vec3f(0.5f, 1.0f, 0.0f), rgb(128, 255, 0)},
        {Vec3f(-0.5f, 1.5f, 2.0f / 255.0f), rgb(0, 255, 2)},
        {Vec3f(inf, -inf, nan), rgb(255, 0, 0)},
        {Vec3f(nan, 0.999f, -0.001f), rgb(0, 255, 0)},
        {Vec3f(1e-3f, 0.2f, 1e30f), rgb(0, 51, 255)},
    };
    std::vector<GridVoxel> voxels;
    // Case i sits at x = i, and the box loaded below ends at x = 7, so the table has room for at
    // most eight cases.
    for (int i = 0; i < static_cast<int>(std::size(cases)); i++)
        voxels.push_back({i, 0, 0, cases[i].value});
    const std::string path = temp_path("clamp.nvdb");
    write_grid(path, build_grid(voxels));
    Loaded got(path, box_of(0, 0, 0, 7, 7, 7));
    ASSERT_EQ(got.status, ZOVA_SUCCESS);
    for (uint64_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(voxel_at(got.frame.f, i, 0, 0), cases[i].voxel) << i;
}

TEST(NvdbLoad, UncompressedAndBloscGridsFromNanovdbLoadAlike) {
    std::vector<GridVoxel> voxels;
    // The three remainders repeat together only after 1320 steps, so the 300 positions are
    // distinct. They span -5 to 34, 0 to 32 and -3 to 20, all inside the box below.
    for (int i = 0; i < 300; i++)
        voxels.push_back({(i * 7) % 40 - 5, (i * 13) % 33, (i * 29) % 24 - 3,
                          Vec3f((i % 256) / 255.0f, 0.25f, ((i * 3) % 256) / 255.0f)});
    const Handle handle = build_grid(voxels);
    const ZOVAboundingBox box = box_of(-8, 0, -8, 39, 39, 23);
    // The reference is sampled from the grid in memory, so neither codec's file is involved in the
    // expected result.
    const PlainLoad want = plain_load(*handle.grid<Vec3f>(), box, 0, 1, 2);
    for (Codec codec : {Codec::NONE, Codec::BLOSC}) {
        SCOPED_TRACE(nanovdb::io::toStr(codec));
        const std::string path = temp_path("codec.nvdb");
        write_grid(path, handle, codec);
        Loaded got(path, box);
        ASSERT_EQ(got.status, ZOVA_SUCCESS);
        EXPECT_EQ(stored_voxels(got.frame.f), want.voxels);
        EXPECT_EQ(zova_frame_get_num_bricks(&got.frame.f), want.numBricks);
        // Guards against a comparison that passes because both sides are empty or nearly so.
        EXPECT_GT(want.voxels.size(), 200u);
    }
}

TEST(NvdbLoad, FilesThatAreNotColourGrids) {
    const std::string floatFirst = temp_path("float_first.nvdb");
    {
        nanovdb::GridBuilder<float> floats(0.0f);
        floats.getAccessor().setValue(nanovdb::Coord(1, 1, 1), 0.5f);
        // Grid handles can be moved but not copied, so they are pushed one by one. The float grid
        // goes first: the load must be refused even though a vec3f grid follows it in the same
        // file.
        std::vector<Handle> handles;
        handles.push_back(floats.getHandle(1.0, nanovdb::Vec3d(0.0), "density"));
        handles.push_back(build_grid({{1, 1, 1, Vec3f(1.0f)}}));
        nanovdb::io::writeGrids(floatFirst, handles, Codec::BLOSC);
    }
    const std::string text = temp_path("not_nvdb.nvdb");
    {
        std::FILE* f = std::fopen(text.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not a NanoVDB file, though it is long enough to have a header\n", f);
        std::fclose(f);
    }
    const std::string empty = temp_path("empty_file.nvdb");
    std::fclose(std::fopen(empty.c_str(), "wb"));
    struct Case {
        std::string path;
        ZOVAerror status;
        const char* message;
    };
    const Case cases[] = {
        {floatFirst, ZOVA_ERROR_INVALID_INPUT, "nvdb file did not contain a vec3f grid"},
        {temp_path("missing.nvdb"), ZOVA_ERROR_FILE_OPEN, "failed to open nvdb file"},
        {text, ZOVA_ERROR_FILE_OPEN, "failed to open nvdb file"},
        {empty, ZOVA_ERROR_FILE_OPEN, "failed to open nvdb file"},
        {testing::TempDir(), ZOVA_ERROR_FILE_OPEN, "failed to open nvdb file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZOVAframe frame;
        const ZOVAboundingBox box = box_of(0, 0, 0, 7, 7, 7);
        const std::string out = output_of(
            [&] { EXPECT_EQ(zova_nvdb_load(c.path.c_str(), &frame, &box, 0, 1, 2), c.status); });
        EXPECT_EQ(out, error_line(c.message));
        const ZOVAframe zero{};
        // The frame was passed in uninitialised, so this byte comparison shows that a failed load
        // clears the whole record, not just its map pointer.
        EXPECT_EQ(std::memcmp(&frame, &zero, sizeof(frame)), 0);
    }
}

// Refused before the file is even opened (the path does not exist).
TEST(NvdbLoad, InvalidRequestsAreRefusedFirst) {
    // The distance between these two limits does not fit in an int64_t, so a plain signed maximum
    // - minimum would overflow before any size check.
    const int64_t big = std::numeric_limits<int64_t>::max();
    const int64_t small = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* name;
        ZOVAboundingBox box;
        ZOVAaxis lr, ud, fb;
        const char* message;
    };
    const char* kBelow = "nvdb box maximum is below its minimum";
    const char* kLarge = "nvdb box is too large for 32-bit indexing";
    const char* kAxes = "nvdb axes must be distinct, each 0, 1 or 2";
    // The size limits count bricks. A maximum of 8 * 2^32 - 1 gives 2^32 bricks on one axis, one
    // more than 32 bits can hold. In the next case each long axis has only 65536 bricks, but their
    // product is 2^32 cells, so checking the axes one by one is not enough.
    const Case cases[] = {
        {"x maximum below minimum", box_of(8, 0, 0, 7, 7, 7), 0, 1, 2, kBelow},
        {"z maximum below minimum", box_of(0, 0, 0, 7, 7, -1), 0, 1, 2, kBelow},
        {"whole i64 range", box_of(small, 0, 0, big, 7, 7), 0, 1, 2, kLarge},
        {"2^32 bricks on one axis", box_of(0, 0, 0, (int64_t{8} << 32) - 1, 7, 7), 0, 1, 2, kLarge},
        {"2^32 cells", box_of(0, 0, 0, 8 * 65536 - 1, 8 * 65536 - 1, 7), 0, 1, 2, kLarge},
        {"equal axes", box_of(0, 0, 0, 7, 7, 7), 0, 0, 2, kAxes},
        {"axis 3", box_of(0, 0, 0, 7, 7, 7), 0, 1, 3, kAxes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZOVAframe frame;
        frame.map = reinterpret_cast<uint32_t*>(&frame);  // garbage that must be cleared
        const std::string out = output_of([&] {
            EXPECT_EQ(
                zova_nvdb_load(temp_path("missing.nvdb").c_str(), &frame, &c.box, c.lr, c.ud, c.fb),
                ZOVA_ERROR_INVALID_ARGUMENTS);
        });
        EXPECT_EQ(out, error_line(c.message));
        EXPECT_EQ(frame.map, nullptr);
    }
    // Just inside the limits: 2^32 - 1 bricks along one axis is a valid request.
    const ZOVAboundingBox edge = box_of(0, 0, 0, (int64_t{8} << 32) - 9, 7, 7);
    ZOVAframe frame;
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(
                      zova_nvdb_load(temp_path("missing.nvdb").c_str(), &frame, &edge, 0, 1, 2),
                      ZOVA_ERROR_FILE_OPEN);
              }),
              error_line("failed to open nvdb file"));
    const ZOVAboundingBox box = box_of(0, 0, 0, 7, 7, 7);
    // Each pointer is null in turn while the other arguments stay valid, so each check is tested
    // on its own.
    EXPECT_EQ(zova_nvdb_load(nullptr, &frame, &box, 0, 1, 2), ZOVA_ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(zova_nvdb_load("x", &frame, nullptr, 0, 1, 2), ZOVA_ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(zova_nvdb_load("x", nullptr, &box, 0, 1, 2), ZOVA_ERROR_INVALID_ARGUMENTS);
}

}  // namespace
}  // namespace zova_test
