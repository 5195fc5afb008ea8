// A worker pool whose items carry their own function, so that one pool kept
// for a decoder's or encoder's life can run both its brick jobs and the range
// coder's groups: creating threads per call cost more than the work on small
// frames.
#pragma once

#include <zova/core.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/log.hpp"

namespace zova {

// Room for the arguments of any task; the largest is a brick decoding job.
constexpr uint64_t kTaskArgBytes = 64;

struct Task {
    void (*run)(const void* args);
    // The log route of the thread that queued the task: its lines go where
    // that thread's would.
    const LogRoute* route;
    alignas(8) unsigned char args[kTaskArgBytes];
};

// The work function of every task pool.
void run_task(void* item);

// A pool on which `numThreads` threads run Tasks (resolve_thread_count():
// 0 is the default): numThreads - 1 workers, and the thread that waits with
// wait_tasks(), which works too. 1 starts no thread at all.
ZOVAerror create_task_pool(ZOVAthreadPool** pool, uint32_t numThreads);
// Swaps `*pool` for a new pool of `numThreads`; on failure `*pool` is kept.
ZOVAerror replace_task_pool(ZOVAthreadPool** pool, uint32_t numThreads);

// Waits until every task added so far has finished, running queued tasks on
// this thread meanwhile. Returns the pool's wait status.
ZOVAerror wait_tasks(ZOVAthreadPool* pool);

template <class Args>
ZOVAerror add_task(ZOVAthreadPool* pool, void (*run)(const void*), const Args& args) {
    static_assert(sizeof(Args) <= kTaskArgBytes, "task arguments too large");
    static_assert(std::is_trivially_copyable_v<Args>, "task arguments are copied bytewise");
    Task task;
    task.run = run;
    task.route = thread_log_route();
    std::memcpy(task.args, &args, sizeof(Args));
    return zova_thread_pool_add_work(pool, &task);
}

}  // namespace zova
