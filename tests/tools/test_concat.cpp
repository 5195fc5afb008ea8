/*
 * Exercises zova_file_concat from the outside: write_clip makes input clips from a ClipPlan, the
 * local helper joins them, and DecodedFile or a byte comparison judges the result. The accepted
 * cases check frame types, audio, parameters and frame rate of the output. The refused cases check
 * the status and that no output file was left behind, so they delete a file of that name before
 * the call.
 */
#include <gtest/gtest.h>

#include <zova/tools.h>

#include "support/log_capture.hpp"
#include "tools/tool_fixture.hpp"

using namespace zova_test;

namespace {

// The pointer array borrows from the strings in inputs, which stay alive and unchanged until the
// call returns. An empty list passes a count of 0, with a data pointer that may or may not be
// null.
ZOVAerror concat(const std::vector<std::string>& inputs, const std::string& out) {
    std::vector<const char*> paths;
    for (const auto& p : inputs)
        paths.push_back(p.c_str());
    return zova_file_concat(static_cast<uint32_t>(paths.size()), paths.data(), out.c_str());
}

}  // namespace

// The output's frame counter runs on across inputs: I-frames fall on the
// output's GOP multiples and a later input may start with a P-frame. The
// bytes equal those of encoding the decoded inputs directly.
TEST(Concat, FrameTypesFollowTheOutputCounterAndBytesMatchTheReference) {
    const std::string a = temp_path("concat_a.zova"), b = temp_path("concat_b.zova");
    // One plan serves both clips: the second write_clip keeps every field not reassigned in
    // between, such as the audio format, which has to match for the files to be joined.
    ClipPlan plan;
    plan.frames = 10;
    plan.params = params(4);
    plan.audio = audio(2, 25, 2);
    plan.audioPerFrame = 7;
    write_clip(a, plan);
    plan.frames = 5;
    plan.params = params(2, ZOVA_MOTION_VECTORS_OFF);  // the first file's parameters win
    plan.firstT = 20;
    plan.audioSeed = 99;
    write_clip(b, plan);

    const std::string out = temp_path("concat_ab.zova");
    ASSERT_EQ(concat({a, b}, out), ZOVA_SUCCESS);
    const DecodedFile da(a), db(b), joined(out);
    ASSERT_TRUE(joined.ok);
    // With a GOP of 4 the I-frames (0) fall on output frames 0, 4, 8 and 12. The second clip's
    // first frame lands at output frame 10, and 10 % 4 = 2, so it becomes a P-frame (1).
    EXPECT_EQ(joined.types, (std::vector<int>{0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1}));
    EXPECT_EQ(joined.info.encodingParams.gopSize, 4u);
    EXPECT_EQ(joined.audio.size(), da.audio.size() + db.audio.size());

    const std::string ref = temp_path("concat_ab_ref.zova");
    // Each entry names a source, its first frame and frame count, then its first audio frame and
    // audio frame count. At 7 audio frames per video frame, 10 frames carry 70 and 5 carry 35.
    write_reference(ref, da, da.info.encodingParams, {{&da, 0, 10, 0, 70}, {&db, 0, 5, 0, 35}});
    EXPECT_EQ(read_all(out), read_all(ref));
}

// The same path is given as both inputs. The 4 frames become 8, and the 4 x 3 = 12 audio frames
// must be followed by the same 12 again.
TEST(Concat, FileWithItselfDoublesFramesAndAudio) {
    const std::string a = temp_path("concat_self.zova");
    ClipPlan plan;
    plan.frames = 4;
    plan.audio = audio(1, 10, 1);
    plan.audioPerFrame = 3;
    write_clip(a, plan);
    const std::string out = temp_path("concat_self_out.zova");
    ASSERT_EQ(concat({a, a}, out), ZOVA_SUCCESS);
    const DecodedFile in(a), doubled(out);
    ASSERT_TRUE(doubled.ok);
    EXPECT_EQ(doubled.frames.size(), 8u);
    std::vector<uint8_t> twice = in.audio;
    twice.insert(twice.end(), in.audio.begin(), in.audio.end());
    EXPECT_EQ(doubled.audio, twice);
}

// A rate mismatch is only a warning: the call still succeeds and the output keeps the first file's
// rate of 30. Differences of 0.05 in either direction stay silent, while 0.2 is reported.
TEST(Concat, FrameRateDifferencesAboveATenthWarn) {
    const struct {
        float second;
        bool warns;
    } cases[] = {{30.0f, false}, {30.05f, false}, {29.95f, false}, {30.2f, true}, {60.0f, true}};
    const std::string a = temp_path("concat_rate_a.zova");
    ClipPlan plan;
    plan.frames = 2;
    write_clip(a, plan);
    for (const auto& c : cases) {
        const std::string b = temp_path("concat_rate_b.zova"), out = temp_path("concat_rate.zova");
        plan.framerate = c.second;
        write_clip(b, plan);
        ZOVAerror status;
        // The lambda stores the status while output_of collects what is printed, so status may be
        // read only after output_of has returned.
        const std::string log = output_of([&] { status = concat({a, b}, out); });
        EXPECT_EQ(status, ZOVA_SUCCESS) << c.second;
        EXPECT_EQ(log.find("ZOVA WARNING: framerate mismatch for concatenated files\n") !=
                      std::string::npos,
                  c.warns)
            << c.second << log;
        const DecodedFile joined(out);
        EXPECT_EQ(joined.info.framerate, 30.0f);
    }
}

// Mismatched inputs are refused before the output is created.
TEST(Concat, MismatchedInputsAreRefusedBeforeAnythingIsWritten) {
    const std::string a = temp_path("concat_ok.zova");
    ClipPlan plan;
    plan.frames = 2;
    plan.audio = audio(2, 10, 2);
    plan.audioPerFrame = 4;
    write_clip(a, plan);
    // Each refused plan is a copy of the accepted one with a single property changed, the size,
    // the channel count or the presence of audio, so the refusal can be traced to that property.
    ClipPlan bigger = plan;
    bigger.bricks = 3;
    ClipPlan mono = plan;
    mono.audio = audio(1, 10, 2);
    ClipPlan silent = plan;
    silent.audio = {};
    silent.audioPerFrame = 0;
    const struct {
        const char* name;
        ClipPlan plan;
        const char* message;
    } cases[] = {{"bigger", bigger, "input files have mismaatched dimensions"},
                 {"mono", mono, "input files have mismaatched audio parameters"},
                 {"silent", silent, "input files have mismaatched audio parameters"}};
    for (const auto& c : cases) {
        const std::string b = temp_path(std::string("concat_") + c.name + ".zova");
        write_clip(b, c.plan);
        const std::string out = temp_path(std::string("concat_refused_") + c.name + ".zova");
        // A file left under this name by an earlier run would make the existence check below fail.
        std::remove(out.c_str());
        ZOVAerror status;
        const std::string log = output_of([&] { status = concat({a, b}, out); });
        EXPECT_EQ(status, ZOVA_ERROR_INVALID_INPUT) << c.name;
        // The whole captured log is compared, so an additional line of output fails the test as
        // well as a different message.
        EXPECT_EQ(log, error_line(c.message)) << c.name;
        EXPECT_FALSE(file_exists(out)) << c.name;
    }
}

TEST(Concat, NoInputOrAMissingInputWritesNothing) {
    const std::string out = temp_path("concat_none.zova");
    std::remove(out.c_str());
    LogCapture quiet;
    // A count of 0 is refused as a bad argument, whereas a listed file that does not exist is
    // reported as a failed open. The one existence check at the end covers all three calls.
    EXPECT_EQ(zova_file_concat(0, nullptr, out.c_str()), ZOVA_ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(concat({}, out), ZOVA_ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(concat({temp_path("concat_missing.zova")}, out), ZOVA_ERROR_FILE_OPEN);
    EXPECT_FALSE(file_exists(out));
}
