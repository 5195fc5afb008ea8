#include <gtest/gtest.h>

#include <zova/frame.h>
#include <zova/tools.h>

#include "support/log_capture.hpp"
#include "tools/tool_fixture.hpp"

using namespace zova_test;

namespace {

// Each test writes its own input: test cases may run as parallel processes.
std::string dump_input(const std::string& name) {
    const std::string in = temp_path(name + ".zova");
    ClipPlan plan;
    plan.frames = 4;
    write_clip(in, plan);
    return in;
}

}  // namespace

// With or without a trailing separator the frames land under the same names,
// each the single-frame file of the decoded frame.
TEST(Dump, WritesEveryDecodedFrameUnderTheSameNames) {
    const std::string in = dump_input("dump_names");
    const DecodedFile source(in);
    for (const char* suffix : {"", "/"}) {
        const std::string dir = fresh_dir("dump_dir");
        ASSERT_EQ(zova_file_dump(in.c_str(), (dir + suffix).c_str()), ZOVA_SUCCESS) << suffix;
        for (int i = 0; i < 4; i++) {
            char name[32];
            std::snprintf(name, sizeof(name), "/frame_%05d.nvdb", i);
            OwnedFrame loaded;
            ASSERT_EQ(zova_frame_load((dir + name).c_str(), &loaded.f), ZOVA_SUCCESS) << name;
            EXPECT_TRUE(same_filled_voxels(loaded.f, source.frames[i])) << name;
        }
        EXPECT_FALSE(file_exists(dir + "/frame_00004.nvdb"));
    }
}

// A backslash counts as a separator too: nothing is inserted after it.
TEST(Dump, BackslashEndsTheDirectoryName) {
    const std::string in = dump_input("dump_backslash");
    const std::string dir = fresh_dir("dump_backslash");
    ASSERT_EQ(zova_file_dump(in.c_str(), (dir + "/x\\").c_str()), ZOVA_SUCCESS);
    EXPECT_TRUE(file_exists(dir + "/x\\frame_00000.nvdb"));
    EXPECT_TRUE(file_exists(dir + "/x\\frame_00003.nvdb"));
}

// The first frame that cannot be saved ends the dump with the save's status;
// the frames saved before it stay.
TEST(Dump, FirstFailedSaveEndsTheDump) {
    const std::string in = dump_input("dump_fail");
    const std::string dir = fresh_dir("dump_fail");
    ASSERT_EQ(mkdir((dir + "/frame_00002.nvdb").c_str(), 0755), 0);  // cannot be opened as a file
    ZOVAerror status;
    const std::string log = output_of([&] { status = zova_file_dump(in.c_str(), dir.c_str()); });
    EXPECT_EQ(status, ZOVA_ERROR_FILE_OPEN);
    EXPECT_NE(log.find(error_line("failed to save nvdb frame")), std::string::npos) << log;
    EXPECT_TRUE(file_exists(dir + "/frame_00001.nvdb"));
    EXPECT_FALSE(file_exists(dir + "/frame_00003.nvdb"));

    LogCapture quiet;
    EXPECT_EQ(zova_file_dump(in.c_str(), temp_path("dump_no_such_dir").c_str()),
              ZOVA_ERROR_FILE_OPEN);
    EXPECT_EQ(zova_file_dump(in.c_str(), ""), ZOVA_ERROR_INVALID_ARGUMENTS);
}
