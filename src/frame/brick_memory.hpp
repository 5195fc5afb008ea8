// Allocation of brick pools.
#pragma once

#include <zova/frame.h>

#include <cstdint>

namespace zova {

// A block of `count` bricks (at least one), or null. Blocks of a few
// megabytes sit on huge-page boundaries and are marked for transparent huge
// pages: a decoded frame is written in full right after it is allocated, and
// faulting it in 4 KiB at a time costs more than decoding it.
ZOVAbrick* allocate_bricks(uint64_t count);
// Grows a block to `newCount` bricks keeping the first `oldCount`, or returns
// null and leaves the old block alone.
ZOVAbrick* reallocate_bricks(ZOVAbrick* bricks, uint64_t oldCount, uint64_t newCount);
// Releases a block of `count` bricks. The last large block released is kept
// for the next allocation of a similar size: a player frees one frame and
// allocates the next of nearly the same size sixty times a second, and fresh
// pages would have to be faulted in and cleared by the kernel every time.
void free_bricks(ZOVAbrick* bricks, uint64_t count);

}  // namespace zova
