// Allocation of brick pools and frame maps.
#pragma once

#include <zova/frame.h>

#include <cstdint>

namespace zova {

// A block of `count` bricks (at least one), or null. Blocks of a few
// megabytes sit on huge-page boundaries and are marked for transparent huge
// pages: a decoded frame is written in full right after it is allocated, and
// faulting it in 4 KiB at a time costs more than decoding it. Every block is
// released with free_bricks and the same count (the frame's bricksCap).
ZOVAbrick* allocate_bricks(uint64_t count);
// Grows a block to `newCount` bricks keeping the first `oldCount`, or returns
// null and leaves the old block alone.
ZOVAbrick* reallocate_bricks(ZOVAbrick* bricks, uint64_t oldCount, uint64_t newCount);
// Releases a block of `count` bricks. The last large block released is kept
// for the next allocation of a similar size: a player frees one frame and
// allocates the next of nearly the same size sixty times a second, and fresh
// pages would have to be faulted in and cleared by the kernel every time.
void free_bricks(ZOVAbrick* bricks, uint64_t count);

// A frame map of `cells` cells (room for one at least), or null. Large maps
// are cached like brick blocks, in a cache of their own: at capture sizes a
// map is megabytes that a player would otherwise fault in and the kernel
// clear every frame. Released with free_map_cells and the same cell count.
uint32_t* allocate_map_cells(uint64_t cells);
void free_map_cells(uint32_t* map, uint64_t cells);

}  // namespace zova
