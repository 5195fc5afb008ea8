// The thread counts every "same result for any thread count" test runs, and
// a guard that sets the process's default count for one test.
#pragma once

#include <zova/core.h>

#include <cstdint>

namespace zova_test {

// No worker, one, several (more than this machine may have cores), and the
// default (0).
inline constexpr uint32_t kThreadCounts[] = {1, 2, 5, 0};

// Sets the process-wide default thread count; restores the online cores at
// scope exit, so that no later test in the process sees it.
struct DefaultThreadCount {
    explicit DefaultThreadCount(uint32_t n) { zova_set_default_thread_count(n); }
    ~DefaultThreadCount() { zova_set_default_thread_count(0); }
    DefaultThreadCount(const DefaultThreadCount&) = delete;
    DefaultThreadCount& operator=(const DefaultThreadCount&) = delete;
};

}  // namespace zova_test
