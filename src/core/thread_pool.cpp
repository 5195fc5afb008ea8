/*
 * Runs fixed-size work items on a set of threads. Adding copies an item onto a growable stack
 * under workStackMutex and counts it under workingMutex; a worker copies the newest item into its
 * own buffer, runs it with no lock held and counts it down, and a waiter sleeps until the count is
 * zero. Where both locks are held, the stack lock is taken first. In a pool without workers the
 * waiting thread runs the items. Destroying does not run what is still queued, so wait first.
 */
#include <cstdlib>
#include <cstring>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/thread_pool_queue.hpp"

// The single argument of a worker thread. Each thread keeps a pointer to its entry, so the array
// must not move or be freed before the threads are joined.
struct ZOVAthreadPoolWorker {
    ZOVAthreadPool* pool;
    uint8_t* job;  // private copy of the item being run
};

namespace {

// Moves the newest item (the stack is LIFO) into `job`; the stack lock is held.
void take_newest(ZOVAthreadPool* pool, uint8_t* job) {
    // workStackTop is the index of the newest item, -1 when empty: with top 2 and 16-byte items
    // the copy starts at byte 32 and top becomes 1. The item is copied out because, once the lock
    // is released, a push may overwrite its slot or move the stack.
    std::memcpy(job,
                pool->workStack + static_cast<uint64_t>(pool->workStackTop) * pool->workItemSize,
                pool->workItemSize);
    pool->workStackTop--;
}

// Counts a finished item; the last one wakes the waiter.
void finish_item(ZOVAthreadPool* pool) {
    zova_mutex_lock(&pool->workingMutex);
    // The count covers queued and running items alike, so zero means that neither kind is left.
    if (--pool->workingCount == 0)
        zova_condition_variable_signal_one(&pool->workDoneCond);
    zova_mutex_unlock(&pool->workingMutex);
}

void* worker_main(void* arg) {
    auto* worker = static_cast<ZOVAthreadPoolWorker*>(arg);
    ZOVAthreadPool* pool = worker->pool;
    for (;;) {
        zova_mutex_lock(&pool->workStackMutex);
        // Tested again after every wake-up: another thread may have taken the item first, or the
        // wake-up may be spurious.
        while (pool->workStackTop < 0 && !pool->shouldExit)
            zova_condition_variable_wait(&pool->workStackEmptyCond, &pool->workStackMutex);
        // Checked before an item is taken, so a pool being destroyed leaves its queued items
        // unrun.
        if (pool->shouldExit) {
            zova_mutex_unlock(&pool->workStackMutex);
            return nullptr;
        }
        take_newest(pool, worker->job);
        zova_mutex_unlock(&pool->workStackMutex);
        // Runs without a lock, so other workers can take items meanwhile and the function may add
        // work itself. Such work is counted before this item is counted down, so a waiter cannot
        // see zero in between.
        pool->workFunc(worker->job);
        finish_item(pool);
    }
}

// A job buffer per worker; a pool without workers keeps one for its waiter.
uint32_t job_buffers(uint32_t numThreads) {
    return numThreads != 0 ? numThreads : 1;
}

// How far create got, so that a failure or destroy undoes exactly that much.
struct Built {
    bool stackMutex = false;
    bool emptyCond = false;
    bool workingMutex = false;
    bool doneCond = false;
    // Workers started so far; they fill the first entries of pool->threads, and only those can be
    // joined.
    uint32_t threads = 0;
};

// Serves both a failed create and destroy. The order matters: threads are told to exit and joined
// before the locks, job buffers and stack they use go away.
void tear_down(ZOVAthreadPool* pool, const Built& built) {
    if (built.stackMutex) {
        if (zova_mutex_lock(&pool->workStackMutex) != ZOVA_SUCCESS)
            zova::log_error("failed to acquire mutex during thread pool destruction");
        // Set under the stack lock, so a worker cannot find the flag clear and then miss the
        // broadcast just before it goes to sleep.
        pool->shouldExit = 1;
        if (built.emptyCond &&
            zova_condition_variable_signal_all(&pool->workStackEmptyCond) != ZOVA_SUCCESS)
            zova::log_error("failed to signal threads to exit");
        zova_mutex_unlock(&pool->workStackMutex);
    }
    for (uint32_t i = 0; i < built.threads; i++) {
        // A worker in the middle of an item finishes it before it sees the flag, so this can take
        // as long as that item.
        if (zova_thread_join(&pool->threads[i], nullptr) != ZOVA_SUCCESS)
            zova::log_error("failed to cleanup thread pool - could not join with thread");
    }
    std::free(pool->threads);
    if (built.stackMutex && zova_mutex_destroy(&pool->workStackMutex) != ZOVA_SUCCESS)
        zova::log_error("failed to cleanup thread pool - could not destroy mutex");
    if (built.emptyCond &&
        zova_condition_variable_destroy(&pool->workStackEmptyCond) != ZOVA_SUCCESS)
        zova::log_error("failed to cleanup thread pool - could not destroy cond var");
    if (built.workingMutex && zova_mutex_destroy(&pool->workingMutex) != ZOVA_SUCCESS)
        zova::log_error("failed to cleanup thread pool - could not destroy mutex");
    if (built.doneCond && zova_condition_variable_destroy(&pool->workDoneCond) != ZOVA_SUCCESS)
        zova::log_error("failed to cleanup thread pool - could not destroy cond var");
    // numThreads is set before workers is allocated, so the bound matches the array. Entries that
    // got no buffer are null from calloc, which free ignores.
    if (pool->workers != nullptr) {
        for (uint32_t i = 0; i < job_buffers(pool->numThreads); i++)
            std::free(pool->workers[i].job);
        std::free(pool->workers);
    }
    std::free(pool->workStack);
    std::free(pool);
}

ZOVAerror create_failed(ZOVAthreadPool** out, ZOVAthreadPool* pool, const Built& built,
                        ZOVAerror status, const char* message) {
    tear_down(pool, built);
    *out = nullptr;
    return zova::fail(status, message);
}

// Bytes of `count` items, or 0 when that would overflow.
uint64_t items_bytes(uint64_t count, uint64_t itemSize) {
    // 0 is also the true size when itemSize is 0, so callers look at itemSize to tell the two
    // apart. With a 64-bit size_t, 16 items of 2^60 bytes would need 2^64 and give 0.
    return itemSize != 0 && count > SIZE_MAX / itemSize ? 0 : count * itemSize;
}

}  // namespace

extern "C" {

ZOVAerror zova_thread_pool_create(ZOVAthreadPool** out, uint32_t numThreads, ZOVAworkFunc workFunc,
                                  uint64_t workItemSize) {
    ZOVA_REQUIRE(out);
    ZOVA_REQUIRE(workFunc);
    *out = nullptr;
    // Zeroed, so tear_down can run from any failure below and finds null for what was not yet
    // allocated.
    auto* pool = static_cast<ZOVAthreadPool*>(std::calloc(1, sizeof(ZOVAthreadPool)));
    if (pool == nullptr)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate thread pool struct");
    Built built;

    pool->workFunc = workFunc;
    pool->numThreads = numThreads;
    // At least one entry, as calloc may return null for zero entries, which would look like a
    // failure.
    pool->threads =
        static_cast<ZOVAthread*>(std::calloc(numThreads ? numThreads : 1, sizeof(ZOVAthread)));
    if (pool->threads == nullptr)
        return create_failed(out, pool, built, ZOVA_ERROR_OUT_OF_MEMORY,
                             "failed to allocate thread pool thread array");

    pool->workItemSize = workItemSize;
    pool->workStackTop = -1;
    pool->workStackCap = 8;
    const uint64_t stackBytes = items_bytes(8, workItemSize);
    pool->workStack = static_cast<uint8_t*>(std::malloc(stackBytes ? stackBytes : 1));
    // Zero bytes for items that do have a size means the product overflowed; the one-byte block is
    // then freed by tear_down.
    if (pool->workStack == nullptr || (workItemSize != 0 && stackBytes == 0))
        return create_failed(out, pool, built, ZOVA_ERROR_OUT_OF_MEMORY,
                             "failed to allocate thread pool stack");

    // Every worker's job buffer exists before any worker starts.
    pool->workers = static_cast<ZOVAthreadPoolWorker*>(
        std::calloc(job_buffers(numThreads), sizeof(ZOVAthreadPoolWorker)));
    if (pool->workers == nullptr)
        return create_failed(out, pool, built, ZOVA_ERROR_OUT_OF_MEMORY,
                             "failed to allocate job copy on worker thread");
    for (uint32_t i = 0; i < job_buffers(numThreads); i++) {
        pool->workers[i].pool = pool;
        pool->workers[i].job = static_cast<uint8_t*>(std::malloc(workItemSize ? workItemSize : 1));
        if (pool->workers[i].job == nullptr)
            return create_failed(out, pool, built, ZOVA_ERROR_OUT_OF_MEMORY,
                                 "failed to allocate job copy on worker thread");
    }

    if (zova_mutex_init(&pool->workStackMutex) != ZOVA_SUCCESS)
        return create_failed(out, pool, built, ZOVA_ERROR_THREADING,
                             "failed to create work stack mutex");
    // Each flag is set only after its init succeeded, so tear_down never destroys an object that
    // was not created.
    built.stackMutex = true;
    if (zova_condition_variable_init(&pool->workStackEmptyCond) != ZOVA_SUCCESS)
        return create_failed(out, pool, built, ZOVA_ERROR_THREADING,
                             "failed to create work stack empty condition variable");
    built.emptyCond = true;
    pool->workingCount = 0;
    if (zova_mutex_init(&pool->workingMutex) != ZOVA_SUCCESS)
        return create_failed(out, pool, built, ZOVA_ERROR_THREADING,
                             "failed to create working mutex");
    built.workingMutex = true;
    if (zova_condition_variable_init(&pool->workDoneCond) != ZOVA_SUCCESS)
        return create_failed(out, pool, built, ZOVA_ERROR_THREADING,
                             "failed to create work done condition variable");
    built.doneCond = true;

    pool->shouldExit = 0;
    // Threads start last because a worker uses the locks, the stack and its job buffer at once. If
    // the third one fails to start, built.threads is 2 and just those two are joined.
    for (uint32_t i = 0; i < numThreads; i++) {
        if (zova_thread_create(&pool->threads[i], worker_main, &pool->workers[i]) != ZOVA_SUCCESS)
            return create_failed(out, pool, built, ZOVA_ERROR_THREADING,
                                 "failed to create decoder thread pool thread");
        built.threads++;
    }
    *out = pool;
    return ZOVA_SUCCESS;
}

// The item is copied, so the caller may reuse its memory on return, but whatever the item points
// to must live until it has run. When growing fails, the item is neither queued nor counted.
ZOVAerror zova_thread_pool_add_work(ZOVAthreadPool* pool, const void* item) {
    zova_mutex_lock(&pool->workStackMutex);
    // With capacity 8, the ninth item finds top at 7 and doubles the stack to 16.
    if (pool->workStackTop >= pool->workStackCap - 1) {
        const uint64_t newCap = static_cast<uint64_t>(pool->workStackCap) * 2;
        const uint64_t bytes = items_bytes(newCap, pool->workItemSize);
        auto* grown = bytes != 0 || pool->workItemSize == 0
                          ? static_cast<uint8_t*>(std::realloc(pool->workStack, bytes ? bytes : 1))
                          : nullptr;
        // A failed realloc leaves the old stack in place, so the items already queued are still
        // run.
        if (grown == nullptr) {
            zova_mutex_unlock(&pool->workStackMutex);
            return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to realloc work stack");
        }
        pool->workStack = grown;
        pool->workStackCap = static_cast<int64_t>(newCap);
    }
    pool->workStackTop++;
    std::memcpy(pool->workStack + static_cast<uint64_t>(pool->workStackTop) * pool->workItemSize,
                item, pool->workItemSize);
    // Counted before the stack lock is released, so wait() cannot slip in
    // between the push and the count.
    zova_mutex_lock(&pool->workingMutex);
    // Because the stack lock is still held, no worker can take and finish the item before it is
    // counted, which would drive the count below zero.
    pool->workingCount++;
    zova_mutex_unlock(&pool->workingMutex);
    // One new item needs one worker. If all are busy the signal is lost without harm, since a
    // worker looks at the stack before it sleeps.
    zova_condition_variable_signal_one(&pool->workStackEmptyCond);
    zova_mutex_unlock(&pool->workStackMutex);
    return ZOVA_SUCCESS;
}

ZOVAerror zova_thread_pool_wait(ZOVAthreadPool* pool) {
    // Without workers nobody else would ever run the items.
    if (pool->numThreads == 0)
        zova::thread_pool_run_queued(pool, pool->workers[0].job);
    zova::thread_pool_wait_finished(pool);
    return ZOVA_SUCCESS;
}

void zova_thread_pool_destroy(ZOVAthreadPool* pool) {
    if (pool == nullptr)
        return;
    Built built;
    // A pool handed out by create is complete, so every part is marked as built and all numThreads
    // workers are joined.
    built.stackMutex = built.emptyCond = built.workingMutex = built.doneCond = true;
    built.threads = pool->numThreads;
    tear_down(pool, built);
}

}  // extern "C"

namespace zova {

void thread_pool_wait_finished(ZOVAthreadPool* pool) {
    zova_mutex_lock(&pool->workingMutex);
    // Runs nothing itself: items still queued must be taken by a worker or by
    // thread_pool_run_queued, or this does not return.
    while (pool->workingCount != 0)
        zova_condition_variable_wait(&pool->workDoneCond, &pool->workingMutex);
    zova_mutex_unlock(&pool->workingMutex);
}

// `job` must hold workItemSize bytes and be used by this thread alone. Returning means the stack
// was found empty, not that items taken by other threads have finished.
void thread_pool_run_queued(ZOVAthreadPool* pool, void* job) {
    for (;;) {
        zova_mutex_lock(&pool->workStackMutex);
        if (pool->workStackTop < 0) {
            zova_mutex_unlock(&pool->workStackMutex);
            return;
        }
        take_newest(pool, static_cast<uint8_t*>(job));
        zova_mutex_unlock(&pool->workStackMutex);
        pool->workFunc(job);
        finish_item(pool);
    }
}

}  // namespace zova
