/*
 * Checks where log lines go: to standard output, to a sink set for the whole process, or to a
 * route that holds for one thread and the tasks it queues. Collected objects serve as the sinks
 * and store level and text for later comparison. A sink is removed before its Collected object
 * goes out of scope, and in the threaded test the lines are read only after the threads have been
 * joined.
 */
#include <gtest/gtest.h>
#include <zova/core.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "core/task_pool.hpp"
#include "support/log_capture.hpp"

namespace {

struct Collected {
    // Guards lines, since pool workers and their calling thread may log into the same object at
    // once.
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;

    // A static function fits the plain callback type; the object to fill comes back through the
    // self pointer.
    static void sink(int level, const char* line, void* self) {
        auto* c = static_cast<Collected*>(self);
        std::lock_guard<std::mutex> lock(c->mutex);
        // The text is copied into a std::string, so the stored line does not depend on the pointer
        // staying valid after the call.
        c->lines.emplace_back(level, line);
    }
};

}  // namespace

// The process's sink takes every line with its level and without the prefix;
// NULL gives standard output back, exactly as before.
TEST(Log, SinkTakesTheLinesAndNullRestoresStandardOutput) {
    Collected got;
    zova_set_log_sink(&Collected::sink, &got);
    const std::string whileSet = zova_test::output_of([] {
        zova::log_error("an error");
        zova::log_warning("a warning");
        zova::log_errorf("%d and %s", 7, "text");
    });
    zova_set_log_sink(nullptr, &got);
    // While the sink is set, nothing may also reach standard output.
    EXPECT_EQ(whileSet, "");
    const std::vector<std::pair<int, std::string>> expected = {{ZOVA_LOG_ERROR, "an error"},
                                                               {ZOVA_LOG_WARNING, "a warning"},
                                                               {ZOVA_LOG_ERROR, "7 and text"}};
    EXPECT_EQ(got.lines, expected);
    EXPECT_EQ(zova_test::output_of([] {
                  zova::log_error("an error");
                  zova::log_warning("a warning");
              }),
              "ZOVA ERROR: an error\nZOVA WARNING: a warning\n");
}

// A thread's route takes its own lines and those of the tasks it queues, run
// by workers or by itself while it waits; two threads routed at once never
// see each other's lines, and lines outside any route reach the process's sink.
TEST(Log, RouteFollowsTheThreadIntoItsTasks) {
    constexpr int kTasks = 40;
    Collected process;
    // Set before the threads start, so that a line which escapes its route lands in process and
    // upsets the count at the end.
    zova_set_log_sink(&Collected::sink, &process);
    Collected perThread[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&, t] {
            ZOVAthreadPool* pool = nullptr;
            ASSERT_EQ(zova::create_task_pool(&pool, 3), ZOVA_SUCCESS);
            // The scope below gets only a pointer to this route, so it is declared outside and
            // outlives both the scope and the tasks.
            const zova::LogRoute route{&Collected::sink, &perThread[t]};
            {
                const zova::ScopedLogRoute scope(&route);
                // Logged before any task is queued, which makes it the first line of this thread's
                // collection.
                zova::log_error(t == 0 ? "caller 0" : "caller 1");
                struct Args {
                    int thread;
                };
                for (int i = 0; i < kTasks; i++)
                    ASSERT_EQ(zova::add_task(
                                  pool,
                                  [](const void* a) {
                                      zova::log_warning(static_cast<const Args*>(a)->thread == 0
                                                            ? "task of 0"
                                                            : "task of 1");
                                  },
                                  Args{t}),
                              ZOVA_SUCCESS);
                // Waiting inside the scope means all the tasks have finished while the route is
                // still in force, including those this thread runs itself.
                zova::wait_tasks(pool);
            }
            // The scope has ended, so this line must go to the process's sink again.
            zova::log_error("after the scope");
            zova_thread_pool_destroy(pool);
        });
    for (std::thread& t : threads)
        t.join();
    zova_set_log_sink(nullptr, nullptr);
    for (int t = 0; t < 2; t++) {
        const std::string own = t == 0 ? "task of 0" : "task of 1";
        // One line from the caller and 40 from its tasks make 41. A line lost, or one strayed in
        // from the other thread, changes the count or the texts below.
        ASSERT_EQ(perThread[t].lines.size(), size_t{kTasks + 1}) << t;
        EXPECT_EQ(perThread[t].lines[0].second, t == 0 ? "caller 0" : "caller 1");
        // Tasks may finish in any order, but their lines are identical within a thread, so
        // position does not matter after the first.
        for (int i = 1; i <= kTasks; i++)
            EXPECT_EQ(perThread[t].lines[i], std::make_pair(int{ZOVA_LOG_WARNING}, own)) << t;
    }
    // One line from each of the two threads, written after its scope ended.
    EXPECT_EQ(process.lines.size(), 2u);
    for (const auto& line : process.lines)
        EXPECT_EQ(line.second, "after the scope");
}
