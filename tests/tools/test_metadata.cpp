/*
 * Checks zova_file_get_metadata on files written from a ClipPlan and on damaged copies of one. The
 * first test compares the returned fields with the plan. The second overwrites header bytes of a
 * good file, writes each variant under its own name, and checks the status and the exact log; two
 * of those files are read again after the loop.
 */
#include <gtest/gtest.h>

#include <zova/tools.h>

#include "support/log_capture.hpp"
#include "tools/tool_fixture.hpp"

using namespace zova_test;

TEST(Metadata, CopiesTheHeaderAndCountsAudioFrames) {
    const struct {
        const char* name;
        ZOVAaudioParams audio;
        uint64_t audioPerFrame;
        // Expected total over the three video frames, for example 3 x 1000 = 3000. The last case
        // has audio parameters but no audio data, so it reports audio with a count of 0, unlike
        // the silent clip.
        uint64_t audioFrames;
    } cases[] = {{"silent", {}, 0, 0},
                 {"stereo", audio(2, 48000, 2), 1000, 3000},
                 {"full_chunks", audio(1, 100, 1), 100, 300},
                 {"no_chunk", audio(1, 100, 1), 0, 0}};
    for (const auto& c : cases) {
        const std::string path = temp_path(std::string("metadata_") + c.name + ".zova");
        ClipPlan plan;
        plan.frames = 3;
        plan.framerate = 24.0f;
        plan.params = params(7, ZOVA_MOTION_VECTORS_FULL);
        plan.audio = c.audio;
        plan.audioPerFrame = c.audioPerFrame;
        write_clip(path, plan);
        ZOVAmetadata m;
        ASSERT_EQ(zova_file_get_metadata(path.c_str(), &m), ZOVA_SUCCESS) << c.name;
        EXPECT_EQ(m.width, 16u);
        EXPECT_EQ(m.height, 16u);
        EXPECT_EQ(m.depth, 16u);
        EXPECT_EQ(m.framerate, 24.0f);
        EXPECT_EQ(m.frameCount, 3u);
        // 3 / 24 is 0.125, which a float holds exactly, so plain equality works.
        EXPECT_EQ(m.duration, 3.0f / 24.0f);
        EXPECT_EQ(m.audioParams.hasAudio, c.audio.hasAudio) << c.name;
        EXPECT_EQ(m.audioParams.sampleRate, c.audio.sampleRate) << c.name;
        EXPECT_EQ(m.audioFrames, c.audioFrames) << c.name;
        EXPECT_EQ(m.encodingParams.gopSize, 7u);
        EXPECT_EQ(m.encodingParams.motionVectors, uint32_t{ZOVA_MOTION_VECTORS_FULL});
        // The plan names only the GOP size and the motion vector mode; this cutoff and the
        // centroid count below are what params() fills in for the rest.
        EXPECT_EQ(m.encodingParams.vqRangeCutoff, 0.05f);
        EXPECT_EQ(m.encodingParams.vqMaxCentroids, 255);
    }
}

// Only the version this library writes is accepted, although the decoder
// reads every 1.1.0.x file; the stored duration is not corrected.
TEST(Metadata, RefusesWhatIsNotExactlyTheCurrentVersion) {
    const std::string good = temp_path("metadata_good.zova");
    ClipPlan plan;
    plan.frames = 2;
    write_clip(good, plan);
    const auto bytes = read_all(good);
    // Works on a copy, so the cases do not affect each other. Writing through at() throws if a
    // patch would run past the end of the file.
    const auto patched = [&](size_t offset, std::vector<uint8_t> with) {
        auto b = bytes;
        for (size_t i = 0; i < with.size(); i++)
            b.at(offset + i) = with[i];
        return b;
    };
    // The patches touch one header field each: the magic word at byte 0, the version at byte 4,
    // the duration at byte 28. The all-zero file already fails on its magic word, and 95 bytes are
    // too few for the header, which is a read error and not invalid input.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        ZOVAerror status;
        const char* message;  // null: success
    } cases[] = {
        {"build2", patched(4, {2, 0, 1, 1}), ZOVA_ERROR_INVALID_INPUT,
         "invalid ZOVA file - mismatched version"},
        {"v1_0", patched(4, {0, 0, 0, 1}), ZOVA_ERROR_INVALID_INPUT,
         "invalid ZOVA file - mismatched version"},
        {"magic", patched(0, {'a', 'v', 'o', 'Z'}), ZOVA_ERROR_INVALID_INPUT,
         "invalid ZOVA file - mismatched magic word"},
        {"aborted", std::vector<uint8_t>(200, 0), ZOVA_ERROR_INVALID_INPUT,
         "invalid ZOVA file - mismatched magic word"},
        {"short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 95), ZOVA_ERROR_FILE_READ,
         "failed to file header"},
        {"duration", patched(28, {0, 0, 0x80, 0x3F}), ZOVA_SUCCESS, nullptr},
    };
    for (const auto& c : cases) {
        const std::string path = temp_path(std::string("metadata_bad_") + c.name + ".zova");
        write_all(path, c.bytes);
        ZOVAmetadata m{};
        ZOVAerror status;
        const std::string log =
            output_of([&] { status = zova_file_get_metadata(path.c_str(), &m); });
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(log, c.message ? error_line(c.message) : "") << c.name;
    }
    ZOVAmetadata m{};
    // Relies on the file the loop wrote for the duration case. Its patched bytes are the float
    // 1.0, which must come back as stored.
    ASSERT_EQ(zova_file_get_metadata(temp_path("metadata_bad_duration.zova").c_str(), &m),
              ZOVA_SUCCESS);
    EXPECT_EQ(m.duration, 1.0f);

    ZOVAdecoder dec;
    // The file just refused for its version must still open in the decoder, which then has to be
    // destroyed.
    ASSERT_EQ(zova_decoder_create_from_file(&dec, temp_path("metadata_bad_build2.zova").c_str()),
              ZOVA_SUCCESS);
    zova_decoder_destroy(&dec);

    LogCapture quiet;
    EXPECT_EQ(zova_file_get_metadata(temp_path("metadata_missing.zova").c_str(), &m),
              ZOVA_ERROR_FILE_OPEN);
}
