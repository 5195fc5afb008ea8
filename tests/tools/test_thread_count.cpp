// The tools on every thread count, given as the Python bindings give it: a
// scoped count around the call reaches every decoder, encoder and per-call
// pool the tool makes, and no output depends on it.
#include <gtest/gtest.h>

#include <zova/tools.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/thread_count.hpp"
#include "support/legacy_writer.hpp"
#include "support/thread_counts.hpp"
#include "tools/tool_fixture.hpp"

using namespace zova_test;

namespace {

using Bytes = std::vector<uint8_t>;

// The files `pattern` (a printf pattern of one index) names, 0 onward, until
// one is missing.
std::vector<Bytes> numbered_files(const std::string& pattern) {
    std::vector<Bytes> files;
    for (int i = 0;; i++) {
        char name[256];
        std::snprintf(name, sizeof(name), pattern.c_str(), i);
        if (!file_exists(name))
            return files;
        files.push_back(read_all(name));
    }
}

// Threads of this process now.
int process_threads() {
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    while (const dirent* entry = readdir(dir))
        n += entry->d_name[0] != '.';
    closedir(dir);
    return n;
}

}  // namespace

TEST(ToolsThreadCount, OutputsDoNotDependOnTheThreadCount) {
    const std::string in = temp_path("threads_in.zova");
    ClipPlan plan;
    plan.frames = 5;
    plan.bricks = 4;
    plan.audio = audio(1, 10, 2);
    plan.audioPerFrame = 4;
    write_clip(in, plan);
    const std::string legacy = temp_path("threads_in_1_0.zova");
    write_all(legacy, zova_legacy::downgrade(read_all(in), 5));
    const std::string out = temp_path("threads_out.zova");

    // Each tool, run once, and the bytes of every file it wrote.
    const struct {
        const char* name;
        std::function<std::vector<Bytes>()> run;
    } tools[] = {
        {"concat",
         [&] {
             const char* paths[] = {in.c_str(), in.c_str()};
             EXPECT_EQ(zova_file_concat(2, paths, out.c_str()), ZOVA_SUCCESS);
             return std::vector<Bytes>{read_all(out)};
         }},
        {"split",
         [&] {
             const std::string dir = fresh_dir("threads_split");
             uint32_t pieces = 0;
             EXPECT_EQ(zova_file_split(in.c_str(), dir.c_str(), &pieces, 0.1f), ZOVA_SUCCESS);
             return numbered_files(dir + "/split_%04d.zova");
         }},
        {"upgrade",
         [&] {
             EXPECT_EQ(zova_file_upgrade(legacy.c_str(), out.c_str()), ZOVA_SUCCESS);
             return std::vector<Bytes>{read_all(out)};
         }},
        {"transcode",
         [&] {
             EXPECT_EQ(
                 zova_file_transcode(in.c_str(), params(2, ZOVA_MOTION_VECTORS_FULL), out.c_str()),
                 ZOVA_SUCCESS);
             return std::vector<Bytes>{read_all(out)};
         }},
        {"resample",
         [&] {
             EXPECT_EQ(zova_file_resample(in.c_str(), 40, 24, 48, out.c_str(), 0.25f),
                       ZOVA_SUCCESS);
             return std::vector<Bytes>{read_all(out)};
         }},
        {"dump",
         [&] {
             const std::string dir = fresh_dir("threads_dump");
             EXPECT_EQ(zova_file_dump(in.c_str(), dir.c_str()), ZOVA_SUCCESS);
             return numbered_files(dir + "/frame_%05d.nvdb");
         }},
    };
    for (const auto& tool : tools) {
        std::vector<Bytes> first;
        for (uint32_t threads : kThreadCounts) {
            const zova::ScopedThreadCount count(threads);
            const std::vector<Bytes> outputs = tool.run();
            ASSERT_FALSE(outputs.empty()) << tool.name;
            if (first.empty())
                first = outputs;
            else
                EXPECT_EQ(outputs, first) << tool.name << " on " << threads;
        }
    }
}

// With one thread the tool's decoder and encoder start none: while a frame
// is reported, the process has the threads it had before the call.
TEST(ToolsThreadCount, OneThreadStartsNoThread) {
    const std::string in = temp_path("one_thread_in.zova");
    ClipPlan plan;
    plan.frames = 3;
    write_clip(in, plan);
    const std::string out = temp_path("one_thread_out.zova");
    const int before = process_threads();
    ASSERT_GT(before, 0);
    for (const uint32_t threads : {1u, 3u}) {
        const zova::ScopedThreadCount count(threads);
        int most = 0;
        const auto progress = [](uint64_t, uint64_t, void* userData) {
            int* seen = static_cast<int*>(userData);
            *seen = std::max(*seen, process_threads());
            return 0;
        };
        ASSERT_EQ(zova_file_transcode_progress(in.c_str(), params(2), out.c_str(), progress, &most),
                  ZOVA_SUCCESS);
        // Three threads each: the decoder's and the encoder's two workers.
        EXPECT_EQ(most, threads == 1 ? before : before + 4) << threads;
    }
}
