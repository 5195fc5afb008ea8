/*
 * Checks zova_file_split and the two arithmetic helpers from split_plan.hpp. The main test splits
 * clips and compares each piece with a reference encoded from the same range of the decoded
 * source, moving a frame position and an audio position along together. The others cover refused
 * lengths, exact audio shares, very long directory paths and bad arguments.
 */
#include <gtest/gtest.h>

#include <zova/tools.h>

#include <cmath>
#include <limits>

#include "support/log_capture.hpp"
#include "tools/split_plan.hpp"
#include "tools/tool_fixture.hpp"

using namespace zova_test;

namespace {

// Must follow the tool's naming, because the tests find the pieces by it: index 3 gives
// /split_0003.zova below the directory.
std::string piece(const std::string& dir, int i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/split_%04d.zova", i);
    return dir + name;
}

}  // namespace

// Pieces hold framerate x length frames (the last one the rest), start with
// an I-frame, and carry their share of the audio; each equals encoding its
// decoded frames and audio directly.
TEST(Split, PiecesHoldTheirFramesAndAudioShares) {
    const struct {
        const char* name;
        int frames;
        float framerate, length;
        uint64_t audioPerFrame;
        // Expected counts per piece. In the uneven case 2 x 1.5 = 3 frames fit a piece, so 7
        // frames split into 3, 3 and 1, with 2 audio frames for each. In the whole case a piece
        // could hold 300 frames, so all 5 stay together. An empty audio list means a clip without
        // audio.
        std::vector<uint64_t> pieceFrames, pieceAudio;
    } cases[] = {
        {"second", 100, 30.0f, 1.0f, 10, {30, 30, 30, 10}, {300, 300, 300, 100}},
        {"four", 30, 3.0f, 4.0f, 0, {12, 12, 6}, {}},
        {"whole", 5, 30.0f, 10.0f, 3, {5}, {15}},
        {"uneven", 7, 2.0f, 1.5f, 2, {3, 3, 1}, {6, 6, 2}},
    };
    for (const auto& c : cases) {
        const std::string in = temp_path(std::string("split_in_") + c.name + ".zova");
        ClipPlan plan;
        plan.frames = c.frames;
        plan.framerate = c.framerate;
        plan.params = params(4);
        if (c.audioPerFrame != 0) {
            plan.audio = audio(2, 64, 2);
            plan.audioPerFrame = c.audioPerFrame;
        }
        write_clip(in, plan);
        const DecodedFile source(in);
        const std::string dir = fresh_dir(std::string("split_") + c.name);
        uint32_t count = 0;
        ASSERT_EQ(zova_file_split(in.c_str(), dir.c_str(), &count, c.length), ZOVA_SUCCESS)
            << c.name;
        // Stops the test on a mismatch, since count is used below to index the expected lists.
        ASSERT_EQ(count, c.pieceFrames.size()) << c.name;
        EXPECT_FALSE(file_exists(piece(dir, static_cast<int>(count))));
        // Start of the current piece within the source, in video frames and audio frames. In the
        // uneven case the pieces start at 0, 3 and 6, and their audio at 0, 6 and 12.
        uint64_t first = 0, audioPos = 0;
        for (uint32_t i = 0; i < count; i++) {
            const DecodedFile p(piece(dir, static_cast<int>(i)));
            ASSERT_TRUE(p.ok) << c.name << " piece " << i;
            EXPECT_EQ(p.frames.size(), c.pieceFrames[i]) << c.name << " piece " << i;
            EXPECT_EQ(p.types.at(0), ZOVA_FRAME_TYPE_INTRA);
            const uint64_t share = c.pieceAudio.empty() ? 0 : c.pieceAudio[i];
            // Shares count audio frames while the decoded audio is a byte vector, hence the
            // factor.
            EXPECT_EQ(p.audio.size(), share * source.audio_frame_bytes()) << c.name;
            const std::string ref = temp_path("split_ref.zova");
            write_reference(ref, source, source.info.encodingParams,
                            {{&source, first, c.pieceFrames[i], audioPos, share}});
            EXPECT_EQ(read_all(piece(dir, static_cast<int>(i))), read_all(ref))
                << c.name << " piece " << i;
            first += c.pieceFrames[i];
            audioPos += share;
        }
    }
}

// At 30 frames per second 0.01 s is 0.3 of a frame, which leaves none, and 2e8 s is 6e9 frames,
// more than 32 bits hold. NaN compares false with every number, so a plain less-than test would
// not catch it. All of them give the same status and message.
TEST(Split, LengthsBelowOneFrameOrBeyondTheCounterWriteNothing) {
    const std::string in = temp_path("split_lengths.zova");
    ClipPlan plan;
    plan.frames = 3;
    write_clip(in, plan);
    const float inf = std::numeric_limits<float>::infinity();
    for (const float length : {0.01f, 0.0f, -1.0f, std::nanf(""), inf, -inf, 2e8f}) {
        const std::string dir = fresh_dir("split_refused");
        uint32_t count = 77;
        ZOVAerror status;
        const std::string log =
            output_of([&] { status = zova_file_split(in.c_str(), dir.c_str(), &count, length); });
        EXPECT_EQ(status, ZOVA_ERROR_INVALID_INPUT) << length;
        EXPECT_EQ(log, error_line("split length too small, would lead to 0 frames per split"))
            << length;
        EXPECT_FALSE(file_exists(piece(dir, 0))) << length;
    }
}

// The share is exact in integers where a single-precision product drops frames.
TEST(Split, AudioSharesAreExactForLongFiles) {
    // The share is the total times the piece's frames over the file's frames, rounded down: 1000 x
    // 30 / 100 = 300.
    EXPECT_EQ(zova::split_audio_share(1000, 30, 100), 300u);
    EXPECT_EQ(zova::split_audio_share(1000, 10, 100), 100u);
    const uint64_t total = 48000ull * 3600 * 10 + 7;  // ten hours at 48 kHz
    EXPECT_EQ(zova::split_audio_share(total, 1, 1), total);
    // 1800 of 1080000 frames is one part in 600, and 1728000007 / 600 is 2880000 with the
    // remainder dropped.
    EXPECT_EQ(zova::split_audio_share(total, 1800, 1080000), 2880000u);
    // The product of these arguments needs more than 64 bits, yet a piece holding all frames must
    // receive the entire total.
    EXPECT_EQ(zova::split_audio_share(UINT64_MAX, 0xFFFFFFFFu, 0xFFFFFFFFu), UINT64_MAX);
    uint32_t frames = 0;
    LogCapture quiet;
    EXPECT_EQ(zova::split_frames_per_piece(30.0f, 1.0f, &frames), ZOVA_SUCCESS);
    EXPECT_EQ(frames, 30u);
    // 30 x 0.04 = 1.2 is cut down to 1 frame. The last call asks for 2^32 frames, one more than a
    // uint32_t can hold.
    EXPECT_EQ(zova::split_frames_per_piece(30.0f, 0.04f, &frames), ZOVA_SUCCESS);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(zova::split_frames_per_piece(1.0f, 4294967296.0f, &frames), ZOVA_ERROR_INVALID_INPUT);
}

// Names are built without a fixed buffer: a directory path far beyond 1024
// characters still receives its pieces.
TEST(Split, LongOutputDirectory) {
    const std::string in = temp_path("split_long.zova");
    ClipPlan plan;
    plan.frames = 2;
    write_clip(in, plan);
    std::string dir = fresh_dir("split_long_dir");
    // Each level adds a slash and 200 characters, so six levels add 1206. A single name stays
    // below the usual limit of 255, and mkdir creates one level at a time.
    for (int level = 0; level < 6; level++) {
        dir += "/" + std::string(200, static_cast<char>('a' + level));
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    ASSERT_GT(dir.size(), 1200u);
    uint32_t count = 0;
    // One thirtieth of a second at 30 frames per second must come out as exactly one frame per
    // piece despite float rounding, so two frames give two pieces.
    ASSERT_EQ(zova_file_split(in.c_str(), dir.c_str(), &count, 1.0f / 30.0f), ZOVA_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(DecodedFile(piece(dir, 1)).ok);
}

// Each call spoils one argument and keeps the other three usable, so the refusal comes from that
// argument alone. An empty directory name is treated like a null one.
TEST(Split, MissingOrEmptyArgumentsAreRefused) {
    const std::string in = temp_path("split_args.zova");
    ClipPlan plan;
    plan.frames = 1;
    write_clip(in, plan);
    uint32_t count = 0;
    LogCapture quiet;
    EXPECT_EQ(zova_file_split(in.c_str(), "", &count, 1.0f), ZOVA_ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(zova_file_split(in.c_str(), nullptr, &count, 1.0f), ZOVA_ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(zova_file_split(in.c_str(), "/tmp", nullptr, 1.0f), ZOVA_ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(zova_file_split(nullptr, "/tmp", &count, 1.0f), ZOVA_ERROR_INVALID_ARGUMENTS);
}
