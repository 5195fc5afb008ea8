/*
 * Exercises the pool with one or more workers, with none, and through the task pool built on it.
 * Tests that need a fixed order park the only worker at a Gate, queue items behind it, and then
 * either open the gate or run the backlog themselves before reading the results. The `work`
 * callback records each item in the Shared block its Item points to, so that block must outlive
 * the pool. Tests therefore declare Shared before Pool, which makes the pool go first when the
 * scope ends.
 */
#include <gtest/gtest.h>
#include <zova/core.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "core/thread_pool_queue.hpp"

namespace {

// A gate that holds workers until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Counts arrivals since construction and is not lowered when a worker leaves the gate.
    std::atomic<int> waiting{0};
    void pass() {
        std::unique_lock lock(m);
        waiting++;
        // The predicate covers a worker that arrives after release() as well as a spurious wakeup.
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            // Setting the flag under the mutex keeps a worker from checking it, missing the
            // notification and then sleeping for good.
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
    void wait_for_waiters(int n) {
        while (waiting.load() < n)
            std::this_thread::yield();
    }
};

struct Shared {
    Gate gate;
    std::mutex orderMutex;
    std::vector<int> order;
    // Indexed by item id, so ids must stay within 0 to 15.
    std::atomic<int> runs[16] = {};
    // Raised as the very last step of an item, so it counts items that are done and not merely
    // started.
    std::atomic<int> finished{0};
};

struct Item {
    Shared* shared;
    int id;
    bool blocker;
};

void work(void* p) {
    const Item item = *static_cast<Item*>(p);
    if (item.blocker) {
        item.shared->gate.pass();
    } else {
        // Blockers are not entered in the order, which is why expected lists name items 1 to 3 but
        // not item 0.
        std::lock_guard lock(item.shared->orderMutex);
        item.shared->order.push_back(item.id);
    }
    item.shared->runs[item.id]++;
    // The pause widens the gap between running and finished, so a wait that returned too early
    // would read a count that is too low.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    item.shared->finished++;
}

struct Pool {
    ZOVAthreadPool* pool = nullptr;
    explicit Pool(uint32_t threads) {
        // ASSERT_EQ returns from its function and cannot be used in a constructor, so a failure is
        // only recorded here.
        EXPECT_EQ(zova_thread_pool_create(&pool, threads, work, sizeof(Item)), ZOVA_SUCCESS);
    }
    ~Pool() { zova_thread_pool_destroy(pool); }
};

// Holds the one worker of `p` at the gate with item 0, then queues items 1
// to 3 behind it.
void hold_worker_with_backlog(Shared& shared, Pool& p) {
    // Needs a pool with exactly one worker, since a second one would start on items 1 to 3 at
    // once.
    Item item{&shared, 0, true};
    zova_thread_pool_add_work(p.pool, &item);
    // Item 0 must have been taken before more is queued. The pool runs the newest item first, so
    // the worker could otherwise pick item 3 and never leave a backlog.
    shared.gate.wait_for_waiters(1);
    for (int i = 1; i <= 3; i++) {
        item = {&shared, i, false};
        zova_thread_pool_add_work(p.pool, &item);
    }
}

}  // namespace

TEST(ThreadPool, StackGrowsAndEveryItemRunsOnce) {
    Shared shared;
    Pool p(1);
    EXPECT_EQ(p.pool->workStackCap, 8);
    Item item{&shared, 0, true};
    zova_thread_pool_add_work(p.pool, &item);
    shared.gate.wait_for_waiters(1);  // the only worker is busy
    // Item 0 has already left the stack, so these nine are all queued together. The ninth does not
    // fit in 8 places and doubles the capacity to 16.
    for (int i = 1; i <= 9; i++) {
        item = {&shared, i, false};
        ASSERT_EQ(zova_thread_pool_add_work(p.pool, &item), ZOVA_SUCCESS);
        item.id = 15;  // overwriting the caller's record must not matter
    }
    EXPECT_EQ(p.pool->workStackCap, 16);
    shared.gate.release();
    zova_thread_pool_wait(p.pool);
    for (int i = 0; i <= 9; i++)
        EXPECT_EQ(shared.runs[i].load(), 1) << i;
    // Id 15 is never queued, so a run counted here would mean the pool kept a pointer to the
    // caller's record.
    EXPECT_EQ(shared.runs[15].load(), 0);
}

TEST(ThreadPool, OneWorkerRunsBacklogNewestFirst) {
    Shared shared;
    Pool p(1);
    hold_worker_with_backlog(shared, p);
    shared.gate.release();
    zova_thread_pool_wait(p.pool);
    EXPECT_EQ(shared.order, (std::vector<int>{3, 2, 1}));
}

TEST(ThreadPool, WaiterRunsTheBacklogWhileTheWorkersAreBusy) {
    Shared shared;
    Pool p(1);
    hold_worker_with_backlog(shared, p);
    // The only worker is held at the gate, so the backlog can only run here.
    Item job{};
    zova::thread_pool_run_queued(p.pool, &job);
    EXPECT_EQ(shared.order, (std::vector<int>{3, 2, 1}));
    // Item 0 is still at the gate, so only the three backlog items can have finished.
    EXPECT_EQ(shared.finished.load(), 3);
    // A top of -1 is the empty stack; index 0 would mean one item is left.
    EXPECT_EQ(p.pool->workStackTop, -1);
    shared.gate.release();
    zova_thread_pool_wait(p.pool);
    EXPECT_EQ(shared.finished.load(), 4);
    EXPECT_EQ(p.pool->workingCount, 0u);
}

TEST(ThreadPool, WaitReturnsOnlyAfterEveryItemFinished) {
    Shared shared;
    Pool p(4);
    EXPECT_EQ(zova_thread_pool_wait(p.pool), ZOVA_SUCCESS);  // nothing added: at once
    for (int batch = 0; batch < 3; batch++) {
        // The previous wait has returned with its batch finished, so no late item can add to the
        // new count.
        shared.finished = 0;
        for (int i = 0; i < 16; i++) {
            Item item{&shared, i, false};
            zova_thread_pool_add_work(p.pool, &item);
        }
        zova_thread_pool_wait(p.pool);
        EXPECT_EQ(shared.finished.load(), 16);
    }
}

TEST(ThreadPool, CreateAndDestroy) {
    for (uint32_t threads : {0u, 1u, 8u, 16u}) {
        ZOVAthreadPool* pool = nullptr;
        ASSERT_EQ(zova_thread_pool_create(&pool, threads, work, sizeof(Item)), ZOVA_SUCCESS);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->numThreads, threads);
        EXPECT_EQ(pool->workStackTop, -1);
        zova_thread_pool_destroy(pool);
    }
    zova_thread_pool_destroy(nullptr);
}

TEST(ThreadPool, FailedCreateLeavesNull) {
    // An item size no allocator can satisfy makes create fail cleanly.
    ZOVAthreadPool* pool = reinterpret_cast<ZOVAthreadPool*>(0x1);
    testing::internal::CaptureStdout();
    // Eight items of this size come to about 2^65 bytes, more than 64 bits can count.
    EXPECT_EQ(zova_thread_pool_create(&pool, 2, work, UINT64_MAX / 4), ZOVA_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZOVA ERROR: failed to allocate thread pool stack\n");
    // The pointer started as 0x1, so null here shows that create wrote it even though it failed.
    EXPECT_EQ(pool, nullptr);
    zova_thread_pool_destroy(pool);
}

namespace {

// Where each item ran; an item of a pool without workers must run on the
// thread that waits, and only there.
struct RanOn {
    std::thread::id* slot;
};

void record_thread(void* p) {
    *static_cast<RanOn*>(p)->slot = std::this_thread::get_id();
}

void record_thread_task(const void* p) {
    *static_cast<const RanOn*>(p)->slot = std::this_thread::get_id();
}

}  // namespace

TEST(ThreadPool, WithoutWorkersTheWaiterRunsEveryItem) {
    constexpr int kItems = 12;  // past the stack's first 8 items
    const std::thread::id self = std::this_thread::get_id();
    {
        // A default id belongs to no thread, so an item that never ran also fails the comparison
        // with self.
        std::thread::id ran[kItems];
        ZOVAthreadPool* pool = nullptr;
        ASSERT_EQ(zova_thread_pool_create(&pool, 0, record_thread, sizeof(RanOn)), ZOVA_SUCCESS);
        EXPECT_EQ(pool->numThreads, 0u);
        for (auto& slot : ran) {
            RanOn item{&slot};
            ASSERT_EQ(zova_thread_pool_add_work(pool, &item), ZOVA_SUCCESS);
        }
        EXPECT_EQ(pool->workingCount, uint32_t{kItems});  // nothing runs them before the wait
        EXPECT_EQ(zova_thread_pool_wait(pool), ZOVA_SUCCESS);
        for (const auto& id : ran)
            EXPECT_EQ(id, self);
        zova_thread_pool_destroy(pool);
    }
    // A task pool of one thread: wait_tasks runs the tasks, and so does a
    // ScopedPool left with tasks queued.
    std::thread::id waited[kItems], scoped[kItems];
    {
        // The inner block makes the destructor run before the checks below, while the slots the
        // tasks write to are still alive outside it.
        zova::ScopedPool pool;
        ASSERT_EQ(zova::create_task_pool(&pool.pool, 1), ZOVA_SUCCESS);
        // The waiting thread counts as the one thread asked for, so no worker is created.
        EXPECT_EQ(pool.pool->numThreads, 0u);
        for (auto& slot : waited)
            ASSERT_EQ(zova::add_task(pool.pool, record_thread_task, RanOn{&slot}), ZOVA_SUCCESS);
        EXPECT_EQ(zova::wait_tasks(pool.pool), ZOVA_SUCCESS);
        // No wait follows on purpose: leaving the scope has to run these.
        for (auto& slot : scoped)
            ASSERT_EQ(zova::add_task(pool.pool, record_thread_task, RanOn{&slot}), ZOVA_SUCCESS);
    }
    for (int i = 0; i < kItems; i++) {
        EXPECT_EQ(waited[i], self) << i;
        EXPECT_EQ(scoped[i], self) << i;
    }
}
