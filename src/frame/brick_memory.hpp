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
// null and leaves the old block alone. Blocks are freed with std::free.
ZOVAbrick* reallocate_bricks(ZOVAbrick* bricks, uint64_t oldCount, uint64_t newCount);

}  // namespace zova
