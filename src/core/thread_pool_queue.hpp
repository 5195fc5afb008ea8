// Running a pool's queued items on the thread that waits for them. The waiter
// would otherwise sleep while the workers are still being woken for the items
// it just queued; on few cores that wake-up is a large share of a frame.
#pragma once

#include <zova/core.h>

namespace zova {

// Runs queued items of `pool` on this thread until none is left queued, each
// copied into `job` (the pool's item size) first. Items already taken by
// workers may still be running on return.
void thread_pool_run_queued(ZOVAthreadPool* pool, void* job);

// Blocks until every item added so far has finished, running none itself:
// for a waiter that has run the queue with a buffer of its own.
void thread_pool_wait_finished(ZOVAthreadPool* pool);

}  // namespace zova
