// The occupancy bitmap that leads every frame payload: bit (i mod 32) of
// u32 word i / 32 is set when map cell i holds a brick.
#pragma once

#include <zova/frame.h>

#include <cstdint>

#include "frame/map_walk.hpp"

namespace zova {

inline uint64_t bitmap_words(uint64_t cells) {
    return (cells + 31) / 32;
}

// Builds the bitmap of `frame` into `words` (bits past the last cell are 0)
// and calls onBrick(j, slot, bx, by, bz) for the j-th occupied cell in map
// order. Returns the number of occupied cells.
template <class F>
uint32_t build_bitmap(const ZOVAframe& frame, uint32_t* words, F&& onBrick) {
    const uint64_t cells = frame_cells(frame);
    for (uint64_t w = 0; w < bitmap_words(cells); w++)
        words[w] = 0;
    uint32_t count = 0;
    for_each_cell(frame.width, frame.height, frame.depth,
                  [&](uint32_t bx, uint32_t by, uint32_t bz, uint32_t cell) {
                      const uint32_t slot = frame.map[cell];
                      if (slot == ZOVA_BRICK_IDX_EMPTY)
                          return;
                      words[cell / 32] |= 1u << (cell % 32);
                      onBrick(count++, slot, bx, by, bz);
                  });
    return count;
}

// Writes the map of `frame` from the bitmap: the j-th set cell gets slot j and
// onBrick(j, bx, by, bz) is called; other cells become empty. Bits past the
// last cell are ignored. Returns the number of set cells.
template <class F>
uint32_t map_from_bitmap(ZOVAframe& frame, const uint32_t* words, F&& onBrick) {
    uint32_t count = 0;
    for_each_cell(frame.width, frame.height, frame.depth,
                  [&](uint32_t bx, uint32_t by, uint32_t bz, uint32_t cell) {
                      if (words[cell / 32] >> (cell % 32) & 1u) {
                          frame.map[cell] = count;
                          onBrick(count++, bx, by, bz);
                      } else {
                          frame.map[cell] = ZOVA_BRICK_IDX_EMPTY;
                      }
                  });
    return count;
}

}  // namespace zova
