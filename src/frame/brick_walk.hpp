// The walk over the stored bricks of a frame, in map order, with the voxel
// position of each brick's corner: every reader that turns a frame into
// pixels, points or arrays visits only stored bricks, never empty cells' voxels.
#pragma once

#include <zova/frame.h>

#include <cstdint>

#include "frame/map_walk.hpp"

namespace zova {

// Calls f(x0, y0, z0, brick) for every stored brick, (x0, y0, z0) the voxel
// position of its voxel 0.
template <class F>
void for_each_brick(const ZOVAframe& frame, F&& f) {
    for_each_cell(frame.width, frame.height, frame.depth,
                  [&](uint32_t bx, uint32_t by, uint32_t bz, uint32_t cell) {
                      const uint32_t slot = frame.map[cell];
                      if (slot != ZOVA_BRICK_IDX_EMPTY)
                          f(uint64_t{bx} * ZOVA_BRICK_SIZE, uint64_t{by} * ZOVA_BRICK_SIZE,
                            uint64_t{bz} * ZOVA_BRICK_SIZE, frame.bricks[slot]);
                  });
}

// Calls f(x, y, z, voxel) for every filled voxel, bricks in map order and the
// voxels of a brick in index order (x fastest, then y, then z).
template <class F>
void for_each_filled_voxel(const ZOVAframe& frame, F&& f) {
    for_each_brick(frame, [&](uint64_t x0, uint64_t y0, uint64_t z0, const ZOVAbrick& brick) {
        for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++) {
            const uint32_t voxel = brick.voxels[i];
            if ((voxel & ZOVA_VOXEL_ALPHA_MASK) != 0)
                f(x0 + (i & 7), y0 + (i >> 3 & 7), z0 + (i >> 6), voxel);
        }
    });
}

}  // namespace zova
