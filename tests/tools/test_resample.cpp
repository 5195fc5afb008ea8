/*
 * Checks zova_file_resample in two ways. For accepted sizes it rebuilds the expected file by hand,
 * decoding the input, resampling each frame, encoding it and appending the audio, and compares the
 * bytes. For refused sizes it checks the status and that no output file appears.
 */
#include <gtest/gtest.h>

#include <zova/frame.h>
#include <zova/tools.h>

#include "support/log_capture.hpp"
#include "tools/tool_fixture.hpp"

using namespace zova_test;

// Each frame is resampled with the frame resampler and encoded with the
// input's parameters; the audio follows unchanged.
TEST(Resample, EqualsEncodingTheResampledFramesDirectly) {
    const std::string in = temp_path("resample_in.zova");
    ClipPlan plan;
    plan.frames = 5;
    plan.audio = audio(1, 30, 2);
    plan.audioPerFrame = 4;
    write_clip(in, plan);
    const DecodedFile source(in);
    // Sizes are in voxels, and the source is 16 on each side. The cases shrink it, enlarge it,
    // change each axis differently and keep the size with another cutoff.
    const struct {
        uint64_t w, h, d;
        float cutoff;
    } cases[] = {{8, 8, 8, 0.25f},
                 {32, 32, 32, 0.25f},
                 {16, 24, 8, 0.0f},
                 {16, 16, 16, 0.6f},
                 {8, 8, 8, 0.99f}};  // frames left empty are encoded as such
    for (const auto& c : cases) {
        const std::string out = temp_path("resample_out.zova"),
                          ref = temp_path("resample_ref.zova");
        ASSERT_EQ(zova_file_resample(in.c_str(), c.w, c.h, c.d, out.c_str(), c.cutoff),
                  ZOVA_SUCCESS)
            << c.w << "x" << c.h << "x" << c.d;
        ZOVAencoder enc;
        ASSERT_EQ(
            zova_encoder_create(&enc, c.w, c.h, c.d, source.info.framerate,
                                source.info.encodingParams, source.info.audioParams, ref.c_str()),
            ZOVA_SUCCESS);
        for (const ZOVAframe& f : source.frames) {
            // The resampler takes its size in bricks of 8 voxels, so 16 x 24 x 8 is passed as 2,
            // 3, 1. It fills a new frame on each pass, which the loop must destroy.
            ZOVAframe resized{};
            ASSERT_EQ(zova_frame_resampled(&f, static_cast<int32_t>(c.w / 8),
                                           static_cast<int32_t>(c.h / 8),
                                           static_cast<int32_t>(c.d / 8), &resized, c.cutoff),
                      ZOVA_SUCCESS);
            EXPECT_EQ(zova_encoder_encode_frame(&enc, &resized), ZOVA_SUCCESS);
            zova_frame_destroy(&resized);
        }
        // 5 frames with 4 audio frames each give the 20 passed here. The audio goes in after the
        // last video frame, and the encoder must be finished before the file is read back.
        ASSERT_EQ(zova_encoder_accept_audio_frames(&enc, source.audio.data(), 20), ZOVA_SUCCESS);
        ASSERT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);
        EXPECT_EQ(read_all(out), read_all(ref)) << c.w << "x" << c.h << "x" << c.d;
    }
}

TEST(Resample, RefusesSizesBeforeAnythingIsWritten) {
    const std::string in = temp_path("resample_sizes.zova");
    ClipPlan plan;
    plan.frames = 1;
    write_clip(in, plan);
    // 2^34 is a multiple of 8, so only its magnitude is wrong: 2^34 x 2^34 x 8 = 2^71 voxels
    // overflow 64 bits. The last two cases exceed the brick count instead: 2^35 / 8 = 2^32 does
    // not fit 32 bits, and 2^34 / 8 = 2^31 is one more than an int32_t holds.
    const uint64_t huge = uint64_t{1} << 34;
    const struct {
        uint64_t w, h, d;
    } cases[] = {{0, 8, 8},
                 {8, 12, 8},
                 {8, 8, 7},
                 {huge, huge, 8},
                 {8, 8, uint64_t{1} << 35},
                 {uint64_t{8} << 31, 8, 8}};
    const std::string out = temp_path("resample_refused.zova");
    for (const auto& c : cases) {
        std::remove(out.c_str());
        LogCapture quiet;
        EXPECT_EQ(zova_file_resample(in.c_str(), c.w, c.h, c.d, out.c_str(), 0.25f),
                  ZOVA_ERROR_INVALID_ARGUMENTS)
            << c.w << "x" << c.h << "x" << c.d;
        EXPECT_FALSE(file_exists(out));
    }
}
