// The range coder on a lent pool, as decoders and encoders run it, against
// the exported functions that make a pool per call: same stream, same bytes,
// same refusals, for any thread count and for a pool used over many calls.
#include <gtest/gtest.h>

#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "core/thread_count.hpp"
#include "entropy/range_coder_pool.hpp"
#include "entropy/range_coder_support.hpp"
#include "support/log_capture.hpp"
#include "support/thread_counts.hpp"

using namespace rc_test;

TEST(RangeCoderPool, LentPoolsCodeAsThePoolPerCall) {
    const Bytes inputs[] = {skewed(1, 0.3, 1), skewed(2048, 0.3, 2), skewed(2049, 0.6, 3),
                            uniform(40000, 4), skewed(100000, 0.1, 5)};
    for (uint32_t threads : zova_test::kThreadCounts) {
        zova::ScopedPool pool;
        ASSERT_EQ(zova::create_task_pool(&pool.pool, threads), ZOVA_SUCCESS);
        for (const Bytes& data : inputs) {
            const Bytes expected = encode(data);
            // Three pieces, so that groups span piece boundaries.
            const uint64_t cut = data.size() / 3;
            const uint64_t sizes[] = {data.size() - 2 * cut, cut, cut};
            const uint8_t* bufs[] = {data.data(), data.data() + sizes[0],
                                     data.data() + sizes[0] + cut};
            const uint32_t pieces = cut == 0 ? 1 : 3;
            Writer coded;
            ASSERT_EQ(zova::rc::encode_multi_on_pool(pool.pool, pieces, sizes, bufs, &coded.w),
                      ZOVA_SUCCESS);
            EXPECT_EQ(coded.bytes(), expected) << threads << " " << data.size();

            Writer decoded;
            ASSERT_EQ(
                zova::rc::decode_on_pool(pool.pool, expected.size(), expected.data(), &decoded.w),
                ZOVA_SUCCESS);
            EXPECT_EQ(decoded.bytes(), data) << threads << " " << data.size();
        }
    }
}

TEST(RangeCoderPool, DamagedGroupsFailOnALentPoolAndLeaveItUsable) {
    const Bytes data = skewed(20000, 0.4, 9);
    Bytes damaged = encode(data);
    // The last group's coded bytes cut short: it ends early.
    damaged.resize(damaged.size() - 40);
    zova::ScopedPool pool;
    ASSERT_EQ(zova::create_task_pool(&pool.pool, 2), ZOVA_SUCCESS);
    Decoded perCall{};
    const std::string perCallLog = zova_test::output_of([&] { perCall = decode(damaged); });
    ASSERT_NE(perCall.status, ZOVA_SUCCESS);
    ZOVAerror lent = ZOVA_SUCCESS;
    const std::string lentLog = zova_test::output_of([&] {
        Writer out;
        lent = zova::rc::decode_on_pool(pool.pool, damaged.size(), damaged.data(), &out.w);
    });
    EXPECT_EQ(lent, perCall.status);
    EXPECT_EQ(lentLog, perCallLog);
    const Bytes good = encode(data);
    Writer out;
    ASSERT_EQ(zova::rc::decode_on_pool(pool.pool, good.size(), good.data(), &out.w), ZOVA_SUCCESS);
    EXPECT_EQ(out.bytes(), data);
}

// The exported functions' per-call pools follow the thread count of the call.
TEST(RangeCoderPool, PerCallPoolsCodeAlikeForEveryThreadCount) {
    const Bytes data = skewed(60000, 0.2, 11);
    Bytes first;
    for (uint32_t threads : zova_test::kThreadCounts) {
        const zova::ScopedThreadCount count(threads);
        const Bytes coded = encode(data);
        if (first.empty())
            first = coded;
        else
            EXPECT_EQ(coded, first) << threads;
        const Decoded decoded = decode(coded);
        ASSERT_EQ(decoded.status, ZOVA_SUCCESS) << threads;
        EXPECT_EQ(decoded.bytes, data) << threads;
    }
}
