/*
 * Produces reference files by running a transcode and a concat one after the other, then runs the
 * same two calls on two threads and compares the bytes. Both calls read the first clip at the same
 * time, but each writes an output of its own.
 */
#include <gtest/gtest.h>

#include <zova/tools.h>

#include <thread>

#include "tools/tool_fixture.hpp"

using namespace zova_test;

// Tools share no state: two of them on different files at once give the
// same outputs as one after the other.
TEST(ToolsConcurrency, TwoToolsAtOnce) {
    const std::string a = temp_path("concurrent_a.zova"), b = temp_path("concurrent_b.zova");
    ClipPlan plan;
    plan.frames = 6;
    plan.audio = audio(1, 10, 2);
    plan.audioPerFrame = 5;
    write_clip(a, plan);
    plan.firstT = 9;
    write_clip(b, plan);
    const std::string outA = temp_path("concurrent_a_out.zova");
    const std::string outB = temp_path("concurrent_b_out.zova");
    const std::string refA = temp_path("concurrent_a_ref.zova");
    const std::string refB = temp_path("concurrent_b_ref.zova");
    const char* pair[] = {a.c_str(), b.c_str()};
    ASSERT_EQ(zova_file_transcode(a.c_str(), params(2), refA.c_str()), ZOVA_SUCCESS);
    ASSERT_EQ(zova_file_concat(2, pair, refB.c_str()), ZOVA_SUCCESS);

    // Both statuses start as errors, so a call that stored nothing cannot pass. Each thread writes
    // only its own variable, and the joins make the values visible here without a lock.
    ZOVAerror statusA = ZOVA_ERROR_INTERNAL, statusB = ZOVA_ERROR_INTERNAL;
    std::thread first([&] { statusA = zova_file_transcode(a.c_str(), params(2), outA.c_str()); });
    std::thread second([&] { statusB = zova_file_concat(2, pair, outB.c_str()); });
    first.join();
    second.join();
    EXPECT_EQ(statusA, ZOVA_SUCCESS);
    EXPECT_EQ(statusB, ZOVA_SUCCESS);
    EXPECT_EQ(read_all(outA), read_all(refA));
    EXPECT_EQ(read_all(outB), read_all(refB));
}
