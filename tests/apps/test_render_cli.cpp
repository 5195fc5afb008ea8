/*
 * Runs the `render` command on freshly encoded clips and checks the PNG it leaves against pixels
 * drawn in this process from the clip's own frames. The written file goes through `read_png`, the
 * expected picture through `render`, and both end as the same plain pixel type, so `expect_inside`
 * can compare them at any offset and whole-number scale. Bad command lines are judged by exit code
 * and error text alone.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <vector>

#include "apps/cli_run.hpp"
#include "frame/frame_render.hpp"

namespace {

// Rows are packed without padding, 4 bytes a pixel. `at` checks no bounds, and after a failed read
// the picture is 0 x 0 with an empty `px`, so sizes have to be checked before pixels are touched.
struct Rgba {
    uint64_t width = 0, height = 0;
    std::vector<uint8_t> px;
    const uint8_t* at(uint64_t x, uint64_t y) const { return &px[(y * width + x) * 4]; }
};

Rgba read_png(const std::string& path) {
    png_image image;
    // libpng's simplified API requires a zeroed struct with the version set before the first call.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    Rgba out;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        // ADD_FAILURE rather than an ASSERT, because a fatal gtest assertion can't be used in a
        // function that returns a value.
        ADD_FAILURE() << path << ": " << image.message;
        return out;
    }
    // Has to come before the next assignment: that one asks libpng to convert to RGBA whatever the
    // file holds, after which a missing alpha channel would no longer show.
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA) << "not RGBA";
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    // PNG_IMAGE_SIZE works from `image.format`, so the format must be set by now; for RGBA it
    // gives width * height * 4.
    out.px.resize(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr), 0)
        << image.message;
    return out;
}

Rgba render(const ZOVAframe& f, zova::RenderView view, bool flat) {
    Rgba out;
    const zova::RenderSize size = zova::render_size(f, view);
    out.width = size.width;
    out.height = size.height;
    out.px.resize(size.width * size.height * 4);
    EXPECT_EQ(zova::render_frame(f, view, flat, out.px.data()), ZOVA_SUCCESS);
    return out;
}

// `part` equals `whole` at (x0, y0), each of its pixels repeated k x k times.
void expect_inside(const Rgba& whole, const Rgba& part, uint64_t x0, uint64_t y0, uint64_t k,
                   const std::string& what) {
    // These two bounds keep `at` inside `whole`. A failure leaves only this helper, and the
    // calling test goes on.
    ASSERT_LE(x0 + part.width * k, whole.width) << what;
    ASSERT_LE(y0 + part.height * k, whole.height) << what;
    // Mismatches are counted so that a wrong picture gives one failure, not one per pixel. With k
    // = 3, columns 0 to 2 of `whole` are compared with column 0 of `part`, columns 3 to 5 with
    // column 1.
    int wrong = 0;
    for (uint64_t y = 0; y < part.height * k; y++)
        for (uint64_t x = 0; x < part.width * k; x++)
            wrong += std::memcmp(whole.at(x0 + x, y0 + y), part.at(x / k, y / k), 4) != 0;
    EXPECT_EQ(wrong, 0) << what;
}

}  // namespace

TEST(RenderCli, FramesDecodeToTheRenderedPixels) {
    const EncodedClip clip("render_cli.zova", 2, 6, params(4));
    const std::string png = temp_path("render_cli.png");
    // Frame -1 counts from the end, so in this clip of 6 frames it is frame 5. Without `--view`
    // the front view is expected.
    const struct {
        const char* options;
        size_t frame;
        zova::RenderView view;
        bool flat;
        uint64_t scale;
    } cases[] = {
        {"--flat", 0, zova::RenderView::Front, true, 1},
        {"--frame 5 --flat --view left", 5, zova::RenderView::Left, true, 1},
        {"--frame -1 --view top --scale 3", 5, zova::RenderView::Top, false, 3},
        {"--frame 2", 2, zova::RenderView::Front, false, 1},
    };
    for (const auto& c : cases) {
        const CliRun r = run("render " + clip.path + " " + png + " " + c.options);
        ASSERT_EQ(r.exitCode, 0) << c.options << ": " << r.err;
        const Rgba written = read_png(png);
        const Rgba expected = render(clip.recon[c.frame], c.view, c.flat);
        // `expect_inside` would accept a larger picture, so the exact size is checked separately.
        EXPECT_EQ(written.width, expected.width * c.scale) << c.options;
        EXPECT_EQ(written.height, expected.height * c.scale) << c.options;
        expect_inside(written, expected, 0, 0, c.scale, c.options);
    }
}

// 20 frames give 16 cells, frames i * 19 / 15; 5 columns give 4 rows. A cell
// is the picture above a 14-row number strip, with 4 transparent pixels around.
TEST(RenderCli, SheetShowsEvenlySpacedFramesWithNumbers) {
    const EncodedClip clip("render_sheet.zova", 1, 20, params(7));
    const std::string png = temp_path("render_sheet.png");
    const CliRun r = run("render " + clip.path + " " + png + " --sheet --columns 5 --scale 2");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Rgba sheet = read_png(png);
    // The picture is 16 x 16 after scaling. The sheet is 5 * 20 + 4 = 104 wide and 4 * 34 + 4 =
    // 140 high, the last 4 being the closing margin.
    const uint64_t cellW = 16 + 4, cellH = 16 + 14 + 4;
    EXPECT_EQ(sheet.width, 5 * cellW + 4);
    EXPECT_EQ(sheet.height, 4 * cellH + 4);
    for (uint64_t i = 0; i < 16; i++) {
        // Cell 7 is in column 2 of row 1, at (44, 38), and shows frame 7 * 19 / 15 = 8; cell 15
        // shows frame 19, the last.
        const uint64_t x0 = 4 + (i % 5) * cellW, y0 = 4 + (i / 5) * cellH;
        expect_inside(sheet, render(clip.recon[i * 19 / 15], zova::RenderView::Front, false), x0,
                      y0, 2, "cell " + std::to_string(i));
        EXPECT_EQ(sheet.at(x0, y0 + 16 + 1)[3], 255) << "number strip of cell " << i;
    }
    EXPECT_EQ(sheet.at(0, 0)[3], 0);
    EXPECT_EQ(sheet.at(sheet.width - 1, sheet.height - 1)[3], 0);  // no 20th cell
}

TEST(RenderCli, BadInputExitsNonZeroWithAMessage) {
    const EncodedClip clip("render_bad.zova", 1, 3, params(30));
    const std::string png = temp_path("render_bad.png");
    const std::string files = clip.path + " " + png;
    // Exit code 2 stands for a command line that can't be understood, 1 for a well-formed one that
    // fails on the files. The clip has 3 frames, so 3 and -4 are the nearest indices outside the
    // valid -3 to 2.
    const struct {
        std::string args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"render " + files + " --view side", 2, "unknown view side"},
        {"render " + files + " --scale 0", 2, "--scale needs an integer from 1 to 64"},
        {"render " + files + " --frame x", 2, "--frame needs an integer"},
        {"render " + files + " --frame", 2, "--frame needs a value"},
        {"render " + files + " --columns 3", 2, "--columns needs --sheet"},
        {"render " + files + " --sheet --frame 1", 2, "exclude each other"},
        {"render " + files + " --bogus", 2, "unknown option --bogus"},
        {"render " + clip.path, 2, "needs FILE and OUT.png"},
        {"render " + files + " --frame 3", 1, "frame 3 is past the end"},
        {"render " + files + " --frame -4", 1, "frame -4 is past the end"},
        {"render /nonexistent.zova " + png, 1, "cannot open /nonexistent.zova"},
        {"render " + clip.path + " /nonexistent/dir/x.png", 1, "cannot write"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        EXPECT_TRUE(contains(r.err, c.message)) << c.args << ": " << r.err;
        if (c.exitCode == 2) {
            EXPECT_TRUE(contains(r.err, "usage: zova render")) << c.args;
        }
    }
    const CliRun help = run("render --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "--sheet")) << help.out;
}
