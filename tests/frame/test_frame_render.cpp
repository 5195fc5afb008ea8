/*
 * Draws small frames with known voxels and checks single pixels for position, colour and coverage.
 * The helper asks render_size for the dimensions, allocates four bytes per pixel and lets
 * render_frame fill them, so both calls must agree on the view. Flat pictures show the voxel
 * colours unchanged, while shaded ones are only compared with flat ones and between plates.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frame/frame_render.hpp"
#include "support/scene.hpp"

using namespace zova_test;

namespace {

struct Picture {
    zova::RenderSize size;
    std::vector<uint8_t> rgba;
    // Rows are stored one after another from the top, so a voxel with low y lands in a high row in
    // the side views.
    std::array<uint8_t, 4> at(uint64_t col, uint64_t row) const {
        const uint8_t* p = &rgba[(row * size.width + col) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

Picture render(const ZOVAframe& f, zova::RenderView view, bool flat) {
    Picture p;
    p.size = zova::render_size(f, view);
    // Any pixel left unwritten keeps alpha 7 and would be counted as covered.
    p.rgba.assign(p.size.width * p.size.height * 4, 7);  // overwritten everywhere
    EXPECT_EQ(zova::render_frame(f, view, flat, p.rgba.data()), ZOVA_SUCCESS);
    return p;
}

}  // namespace

// A frame of 16 x 24 x 32 voxels with a red voxel at (1, 2, 3) in front of a
// green one at (1, 2, 9): every view sees the voxel nearest to it.
TEST(FrameRender, EachViewMapsVoxelsAndKeepsTheNearest) {
    OwnedFrame f(2, 3, 4);
    ASSERT_EQ(zova_frame_set_voxel(&f.f, 1, 2, 3, rgb(200, 0, 0)), ZOVA_SUCCESS);
    ASSERT_EQ(zova_frame_set_voxel(&f.f, 1, 2, 9, rgb(0, 200, 0)), ZOVA_SUCCESS);
    using V = zova::RenderView;
    const std::array<uint8_t, 4> red{200, 0, 0, 255}, green{0, 200, 0, 255}, none{0, 0, 0, 0};
    // With x = 1, y = 2, z = 3, Front gives column 1 and row 23 - 2 = 21. Back mirrors x to 15 - 1
    // = 14, Left mirrors z to 31 - 3 = 28, and Right uses z as it is. Top has row 31 - 3 = 28 and
    // Bottom row 3.
    const struct {
        V view;
        uint64_t width, height;
        uint64_t col, row;  // of the red voxel
        std::array<uint8_t, 4> seen;
        int64_t greenCol, greenRow;  // -1: behind the red one
    } cases[] = {
        {V::Front, 16, 24, 1, 21, red, -1, -1}, {V::Back, 16, 24, 14, 21, green, -1, -1},
        {V::Left, 32, 24, 28, 21, red, 22, 21}, {V::Right, 32, 24, 3, 21, red, 9, 21},
        {V::Top, 16, 32, 1, 28, red, 1, 22},    {V::Bottom, 16, 32, 1, 3, red, 1, 9},
    };
    for (const auto& c : cases) {
        const Picture p = render(f.f, c.view, true);
        ASSERT_EQ(p.size.width, c.width) << int(c.view);
        ASSERT_EQ(p.size.height, c.height) << int(c.view);
        EXPECT_EQ(p.at(c.col, c.row), c.seen) << int(c.view);
        if (c.greenCol >= 0) {
            EXPECT_EQ(p.at(c.greenCol, c.greenRow), green) << int(c.view);
        }
        // Counting covered pixels catches stray ones: two voxels give two pixels, or one where the
        // nearer hides the other.
        int covered = 0;
        for (uint64_t i = 0; i < p.size.width * p.size.height; i++)
            covered += p.rgba[4 * i + 3] != 0;
        EXPECT_EQ(covered, c.greenCol >= 0 ? 2 : 1) << int(c.view);
        EXPECT_EQ(p.at(0, 0), none);
    }
}

// Two white plates facing the viewer: the same pixels as flat, darker than
// white, and the nearer plate lighter.
TEST(FrameRender, ShadingCoversTheFlatPixelsAndLightsNearerSurfaces) {
    OwnedFrame f(2, 2, 2);
    // Columns 0 to 7 get the near plate at z = 0, columns 8 to 15 the far one at z = 15.
    for (uint64_t x = 0; x < 16; x++)
        for (uint64_t y = 0; y < 16; y++)
            ASSERT_EQ(zova_frame_set_voxel(&f.f, x, y, x < 8 ? 0 : 15, rgb(255, 255, 255)),
                      ZOVA_SUCCESS);
    const Picture flat = render(f.f, zova::RenderView::Front, true);
    const Picture shaded = render(f.f, zova::RenderView::Front, false);
    for (uint64_t i = 0; i < 16 * 16; i++)
        EXPECT_EQ(shaded.rgba[4 * i + 3], flat.rgba[4 * i + 3]);
    // Both samples sit well inside their plate, away from the step at column 8 and the picture's
    // border.
    const auto nearPlate = shaded.at(2, 8), farPlate = shaded.at(13, 8);
    EXPECT_LT(nearPlate[0], 255);
    EXPECT_GT(nearPlate[0], farPlate[0]);
    EXPECT_EQ(nearPlate[3], 255);
}

TEST(FrameRender, ViewNames) {
    zova::RenderView v;
    EXPECT_TRUE(zova::parse_render_view("bottom", &v));
    EXPECT_EQ(v, zova::RenderView::Bottom);
    // Names must match exactly: an empty name, a capital letter or a trailing space is refused.
    for (const char* bad : {"", "Front", "side", "front "})
        EXPECT_FALSE(zova::parse_render_view(bad, &v)) << bad;
}
