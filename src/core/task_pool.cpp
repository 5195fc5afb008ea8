#include "core/task_pool.hpp"

#include <unistd.h>

#include "core/log.hpp"
#include "core/thread_pool_queue.hpp"

namespace zova {

void run_task(void* item) {
    const auto* task = static_cast<const Task*>(item);
    const ScopedLogRoute route(task->route);
    task->run(task->args);
}

uint32_t machine_threads() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<uint32_t>(cores) : 1;
}

ZOVAerror create_task_pool(ZOVAthreadPool** pool, uint32_t numThreads) {
    if (numThreads == 0)
        numThreads = machine_threads() > 1 ? machine_threads() - 1 : 1;
    return zova_thread_pool_create(pool, numThreads, run_task, sizeof(Task));
}

ZOVAerror replace_task_pool(ZOVAthreadPool** pool, uint32_t numThreads) {
    ZOVAthreadPool* fresh = nullptr;
    ZOVA_TRY(create_task_pool(&fresh, numThreads));
    zova_thread_pool_destroy(*pool);
    *pool = fresh;
    return ZOVA_SUCCESS;
}

ZOVAerror wait_tasks(ZOVAthreadPool* pool) {
    // Only items of a task pool fit the buffer; others are left to the workers.
    if (pool->workItemSize == sizeof(Task)) {
        Task job;
        thread_pool_run_queued(pool, &job);
    }
    return zova_thread_pool_wait(pool);
}

}  // namespace zova
