// The one rule for thread counts: 0 is this thread's scoped count, else the
// process default, else the online cores; a pool of n threads has n - 1
// workers.
#include <gtest/gtest.h>
#include <zova/core.h>

#include <unistd.h>

#include <thread>

#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "core/thread_count.hpp"
#include "support/thread_counts.hpp"

using zova::resolve_thread_count;
using zova::ScopedThreadCount;

namespace {

uint32_t online_cores() {
    return static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN));
}

uint32_t resolved_on_another_thread() {
    uint32_t n = 0;
    std::thread([&] { n = resolve_thread_count(0); }).join();
    return n;
}

}  // namespace

TEST(ThreadCount, DefaultIsTheOnlineCoresUntilSet) {
    EXPECT_EQ(resolve_thread_count(0), online_cores());
    EXPECT_EQ(resolve_thread_count(5), 5u);
    {
        const zova_test::DefaultThreadCount guard(3);
        EXPECT_EQ(resolve_thread_count(0), 3u);
        EXPECT_EQ(resolved_on_another_thread(), 3u);  // process-wide
        EXPECT_EQ(resolve_thread_count(1), 1u);       // an explicit count wins
        zova_set_default_thread_count(0);
        EXPECT_EQ(resolve_thread_count(0), online_cores());
        zova_set_default_thread_count(1);
        EXPECT_EQ(resolve_thread_count(0), 1u);
    }
    EXPECT_EQ(resolve_thread_count(0), online_cores());
}

TEST(ThreadCount, ScopedCountHoldsOnItsOwnThreadAndNests) {
    const zova_test::DefaultThreadCount guard(3);
    {
        const ScopedThreadCount outer(2);
        EXPECT_EQ(resolve_thread_count(0), 2u);
        EXPECT_EQ(resolve_thread_count(7), 7u);
        EXPECT_EQ(resolved_on_another_thread(), 3u);
        {
            const ScopedThreadCount inner(6);
            EXPECT_EQ(resolve_thread_count(0), 6u);
        }
        EXPECT_EQ(resolve_thread_count(0), 2u);
        {
            const ScopedThreadCount none(0);  // back to the process default
            EXPECT_EQ(resolve_thread_count(0), 3u);
        }
        EXPECT_EQ(resolve_thread_count(0), 2u);
    }
    EXPECT_EQ(resolve_thread_count(0), 3u);
}

// A task pool of n threads has n - 1 workers, 0 resolved when it is made.
TEST(ThreadCount, TaskPoolsHaveOneWorkerFewerThanTheirCount) {
    const zova_test::DefaultThreadCount guard(4);
    const struct {
        uint32_t count;
        uint32_t workers;
    } cases[] = {{1, 0}, {2, 1}, {5, 4}, {0, 3}};
    for (const auto& c : cases) {
        zova::ScopedPool made, replaced;
        ASSERT_EQ(zova::create_task_pool(&made.pool, c.count), ZOVA_SUCCESS);
        EXPECT_EQ(made.pool->numThreads, c.workers) << c.count;
        ASSERT_EQ(zova::create_task_pool(&replaced.pool, 2), ZOVA_SUCCESS);
        ASSERT_EQ(zova::replace_task_pool(&replaced.pool, c.count), ZOVA_SUCCESS);
        EXPECT_EQ(replaced.pool->numThreads, c.workers) << c.count;
    }
}
