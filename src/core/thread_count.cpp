/*
 * Resolves a thread count by taking the first that is not 0: the request, this thread's override,
 * the process default, the online cores.
 */
#include "core/thread_count.hpp"

#include <zova/core.h>

#include <unistd.h>

#include <atomic>

namespace zova {
namespace {

// 0: the online cores, read whenever a count is resolved.
std::atomic<uint32_t> g_defaultThreads{0};
// Other threads do not see it: a 0 resolved on a pool worker ignores the override of the thread
// that queued the task.
thread_local uint32_t t_scopedThreads = 0;

uint32_t online_cores() {
    // sysconf gives -1 when the number is unknown, which counts as one core.
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<uint32_t>(cores) : 1;
}

}  // namespace

uint32_t resolve_thread_count(uint32_t n) {
    if (n == 0)
        n = t_scopedThreads;
    if (n == 0)
        n = g_defaultThreads.load(std::memory_order_relaxed);
    return n != 0 ? n : online_cores();
}

ScopedThreadCount::ScopedThreadCount(uint32_t n) : previous_(t_scopedThreads) {
    t_scopedThreads = n;
}

ScopedThreadCount::~ScopedThreadCount() {
    t_scopedThreads = previous_;
}

}  // namespace zova

extern "C" void zova_set_default_thread_count(uint32_t n) {
    zova::g_defaultThreads.store(n, std::memory_order_relaxed);
}
