/*
 * Runs Tasks on a thread pool in which the waiting thread works too.
 */
#include "core/task_pool.hpp"

#include "core/log.hpp"
#include "core/thread_count.hpp"
#include "core/thread_pool_queue.hpp"

namespace zova {

void run_task(void* item) {
    const auto* task = static_cast<const Task*>(item);
    // Ends with the task, so the worker's next task does not inherit this route.
    const ScopedLogRoute route(task->route);
    task->run(task->args);
}

ZOVAerror create_task_pool(ZOVAthreadPool** pool, uint32_t numThreads) {
    return zova_thread_pool_create(pool, resolve_thread_count(numThreads) - 1, run_task,
                                   sizeof(Task));
}

ZOVAerror replace_task_pool(ZOVAthreadPool** pool, uint32_t numThreads) {
    ZOVAthreadPool* fresh = nullptr;
    ZOVA_TRY(create_task_pool(&fresh, numThreads));
    // Items still queued are not run by destroy, so the old pool must be waited for before the
    // swap.
    zova_thread_pool_destroy(*pool);
    *pool = fresh;
    return ZOVA_SUCCESS;
}

ZOVAerror wait_tasks(ZOVAthreadPool* pool) {
    // Only items of a task pool fit the buffer; other pools wait their own way.
    if (pool->workItemSize != sizeof(Task))
        return zova_thread_pool_wait(pool);
    Task job;
    thread_pool_run_queued(pool, &job);
    // An empty queue is not enough: workers may still be running items they took.
    thread_pool_wait_finished(pool);
    return ZOVA_SUCCESS;
}

}  // namespace zova
