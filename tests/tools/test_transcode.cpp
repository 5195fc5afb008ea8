/*
 * Runs the file tools on small generated clips and checks what they leave on disk, what they
 * report and which error they return. A transcoded file is compared byte for byte with one encoded
 * straight from the decoded source frames. The tools that take a progress callback sit in one
 * table of lambdas, and each is run twice with the same callback: first to the end, then cancelled
 * part way. Both runs write to the same paths, so the cancelled run starts over the output of the
 * finished one.
 */
#include <gtest/gtest.h>

#include <zova/tools.h>

#include <functional>
#include <utility>

#include "support/legacy_writer.hpp"
#include "support/log_capture.hpp"
#include "tools/tool_fixture.hpp"

using namespace zova_test;

// Transcoding equals encoding the decoded frames with the new parameters,
// audio included, for every motion-vector mode.
TEST(Transcode, EqualsEncodingTheDecodedFramesDirectly) {
    const std::string in = temp_path("transcode_in.zova");
    ClipPlan plan;
    plan.frames = 7;
    plan.audio = audio(2, 20, 2);
    plan.audioPerFrame = 9;
    write_clip(in, plan);
    const DecodedFile source(in);
    for (const ZOVAencodingParams p :
         {params(1), params(4, ZOVA_MOTION_VECTORS_OFF), params(5, ZOVA_MOTION_VECTORS_FULL)}) {
        const std::string out = temp_path("transcode_out.zova"),
                          ref = temp_path("transcode_ref.zova");
        ASSERT_EQ(zova_file_transcode(in.c_str(), p, out.c_str()), ZOVA_SUCCESS);
        // The piece spans all 7 frames and 7 * 9 = 63 audio frames, so these numbers must follow
        // the plan above. The reference receives its audio after the last frame, whereas
        // write_clip hands 9 audio frames over after each one.
        write_reference(ref, source, p, {{&source, 0, 7, 0, 63}});
        EXPECT_EQ(read_all(out), read_all(ref)) << p.gopSize;
        const DecodedFile result(out);
        EXPECT_EQ(result.info.encodingParams.gopSize, p.gopSize);
        EXPECT_EQ(result.audio, source.audio);
    }
}

namespace {

struct ProgressLog {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    uint64_t cancelAt = 0;  // 0: never cancel
};

// The call is logged before the cancel decision, so the cancelling call is counted too: with
// cancelAt 3 the log ends up holding done = 1, 2 and 3.
int record(uint64_t done, uint64_t total, void* user) {
    auto* log = static_cast<ProgressLog*>(user);
    log->calls.emplace_back(done, total);
    return log->cancelAt != 0 && done == log->cancelAt;
}

}  // namespace

// Every long tool reports each frame, and a non-zero return cancels it with
// ZOVA_ERROR_RUNTIME and an output that no decoder accepts.
TEST(Progress, EveryToolReportsEachFrameAndCancelsCleanly) {
    const std::string in = temp_path("progress_in.zova");
    ClipPlan plan;
    plan.frames = 5;
    plan.audio = audio(1, 10, 2);
    plan.audioPerFrame = 4;
    write_clip(in, plan);
    const std::string legacy = temp_path("progress_in_1_0.zova");
    // The upgrade tool refuses current files, so it gets the same five frames in the legacy form.
    write_all(legacy, zova_legacy::downgrade(read_all(in), 3));
    const std::string out = temp_path("progress_out.zova");
    const std::string dir = fresh_dir("progress_dir");
    const char* twice[] = {in.c_str(), in.c_str()};
    uint32_t pieces = 0;
    // The lambdas capture the paths and `pieces` by reference, so those must outlive the table. A
    // total counts frames over all inputs: concat reads the 5-frame clip twice, hence 10.
    const struct {
        const char* name;
        uint64_t total;
        std::string output;  // the file a cancel must leave unreadable
        std::function<ZOVAerror(ProgressLog*)> run;
    } tools[] = {
        {"concat", 10, out,
         [&](ProgressLog* l) {
             return zova_file_concat_progress(2, twice, out.c_str(), record, l);
         }},
        {"split", 5, dir + "/split_0001.zova",
         [&](ProgressLog* l) {
             // At the clip's 30 frames per second this length is two frames, so five frames split
             // into 2, 2 and 1. A cancel at the third frame therefore falls in split_0001, after
             // split_0000 is complete.
             return zova_file_split_progress(in.c_str(), dir.c_str(), &pieces, 2.0f / 30.0f, record,
                                             l);
         }},
        {"upgrade", 5, out,
         [&](ProgressLog* l) {
             return zova_file_upgrade_progress(legacy.c_str(), out.c_str(), record, l);
         }},
        {"transcode", 5, out,
         [&](ProgressLog* l) {
             return zova_file_transcode_progress(in.c_str(), params(2), out.c_str(), record, l);
         }},
        {"resample", 5, out,
         [&](ProgressLog* l) {
             return zova_file_resample_progress(in.c_str(), 24, 8, 16, out.c_str(), 0.25f, record,
                                                l);
         }},
        {"dump", 5, "",
         [&](ProgressLog* l) {
             return zova_file_dump_progress(in.c_str(), dir.c_str(), record, l);
         }},
    };
    for (const auto& tool : tools) {
        ProgressLog full;
        ASSERT_EQ(tool.run(&full), ZOVA_SUCCESS) << tool.name;
        ASSERT_EQ(full.calls.size(), tool.total) << tool.name;
        for (uint64_t i = 0; i < tool.total; i++)
            EXPECT_EQ(full.calls[i], std::make_pair(i + 1, tool.total)) << tool.name;

        ProgressLog cancelled;
        // Three is below the smallest total, 5, so each tool still has frames left when it is told
        // to stop.
        cancelled.cancelAt = 3;
        ZOVAerror status;
        const std::string log = output_of([&] { status = tool.run(&cancelled); });
        EXPECT_EQ(status, ZOVA_ERROR_RUNTIME) << tool.name;
        EXPECT_EQ(log, error_line("cancelled by the progress callback")) << tool.name;
        EXPECT_EQ(cancelled.calls.size(), 3u) << tool.name;
        // The dump has no single output file to open, so its empty name skips this check.
        if (!tool.output.empty()) {
            LogCapture quiet;
            EXPECT_FALSE(DecodedFile(tool.output).ok) << tool.name;
        }
    }
    // A cancelled split keeps the pieces it finished.
    EXPECT_TRUE(DecodedFile(dir + "/split_0000.zova").ok);
}

TEST(Transcode, MissingInputOrUnwritableOutput) {
    const std::string in = temp_path("transcode_args.zova");
    ClipPlan plan;
    plan.frames = 1;
    write_clip(in, plan);
    LogCapture quiet;
    EXPECT_EQ(zova_file_transcode(temp_path("transcode_none.zova").c_str(), params(3),
                                  temp_path("transcode_x.zova").c_str()),
              ZOVA_ERROR_FILE_OPEN);
    // The input exists here, so the open error can only come from the output path.
    EXPECT_EQ(zova_file_transcode(in.c_str(), params(3), "/nonexistent/dir/out.zova"),
              ZOVA_ERROR_FILE_OPEN);
    EXPECT_EQ(zova_file_transcode(nullptr, params(3), "x"), ZOVA_ERROR_INVALID_ARGUMENTS);
}
