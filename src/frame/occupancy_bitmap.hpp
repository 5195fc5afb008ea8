// The occupancy bitmap that leads every frame payload: bit (i mod 32) of
// u32 word i / 32 is set when map cell i holds a brick.
#pragma once

#include <zova/frame.h>

#include <algorithm>
#include <bit>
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
//
// Most cells of a map are empty: the map is cleared in one pass and then only
// the set bits of each row are visited, a bitmap word at a time.
template <class F>
uint32_t map_from_bitmap(ZOVAframe& frame, const uint32_t* words, F&& onBrick) {
    std::fill_n(frame.map, frame_cells(frame), ZOVA_BRICK_IDX_EMPTY);
    uint32_t count = 0;
    const uint32_t width = frame.width;
    if (width == 0 || frame.height == 0)
        return 0;
    uint32_t rowStart = 0;
    for (uint32_t bz = 0; bz < frame.depth; bz++) {
        for (uint32_t by = 0; by < frame.height; by++, rowStart += width) {
            // The row's cells [rowStart, rowStart + width) as pieces of words.
            for (uint32_t x = 0; x < width;) {
                const uint32_t cell = rowStart + x;
                const uint32_t shift = cell % 32;
                const uint32_t span = std::min(32 - shift, width - x);
                uint32_t bits = words[cell / 32] >> shift;
                if (span < 32)
                    bits &= (1u << span) - 1;
                for (; bits != 0; bits &= bits - 1) {
                    const auto bit = static_cast<uint32_t>(std::countr_zero(bits));
                    frame.map[cell + bit] = count;
                    onBrick(count++, x + bit, by, bz);
                }
                x += span;
            }
        }
    }
    return count;
}

// Set bits of cells [0, cells), bits past the last cell not counted.
inline uint64_t count_set_cells(const uint32_t* words, uint64_t cells) {
    uint64_t count = 0;
    // Most words of a sparse map are 0, and without a popcount instruction in
    // the baseline build a count is a call.
    for (uint64_t w = 0; w < cells / 32; w++)
        if (words[w] != 0)
            count += static_cast<uint64_t>(std::popcount(words[w]));
    if (cells % 32 != 0)
        count +=
            static_cast<uint64_t>(std::popcount(words[cells / 32] & ((1u << (cells % 32)) - 1)));
    return count;
}

// Calls found(t, cell) with the cell of the set bit of rank rank(t) (counted
// from 0 in cell order) for t = 0 .. n - 1, in one walk over the words. Ranks
// must increase and stay below the set bits of the first `cells` cells.
template <class Rank, class F>
void locate_set_cells(const uint32_t* words, uint64_t cells, uint32_t n, Rank&& rank, F&& found) {
    uint64_t before = 0;  // set bits in the words already passed
    uint32_t t = 0;
    for (uint64_t w = 0; w < bitmap_words(cells) && t < n; w++) {
        if (words[w] == 0)
            continue;
        const auto inWord = static_cast<uint64_t>(std::popcount(words[w]));
        for (; t < n && rank(t) < before + inWord; t++) {
            uint32_t bits = words[w];
            for (uint64_t skip = rank(t) - before; skip != 0; skip--)
                bits &= bits - 1;
            found(t, 32 * w + static_cast<uint64_t>(std::countr_zero(bits)));
        }
        before += inWord;
    }
}

// The part of map_from_bitmap over cells [firstCell, endCell) whose first set
// cell gets slot firstSlot: each cell is written once and no other, so that
// jobs rebuild their own stretches of one map side by side, with no clearing
// pass before them. Returns the number of set cells in the stretch.
template <class F>
uint32_t map_part_from_bitmap(ZOVAframe& frame, const uint32_t* words, uint64_t firstCell,
                              uint64_t endCell, uint32_t firstSlot, F&& onBrick) {
    uint32_t slot = firstSlot;
    const uint64_t width = frame.width, plane = width * frame.height;
    for (uint64_t cell = firstCell; cell < endCell;) {
        const uint64_t shift = cell % 32;
        const uint64_t span = std::min<uint64_t>(32 - shift, endCell - cell);
        uint32_t bits = words[cell / 32] >> shift;
        if (span < 32)
            bits &= (1u << span) - 1;
        // A whole word's 32 cells with a fixed count: a few vector stores
        // rather than a string instruction's start-up per word.
        if (span == 32) {
            uint32_t* dst = frame.map + cell;
            for (uint32_t i = 0; i < 32; i++)
                dst[i] = ZOVA_BRICK_IDX_EMPTY;
        } else {
            std::fill_n(frame.map + cell, span, ZOVA_BRICK_IDX_EMPTY);
        }
        for (; bits != 0; bits &= bits - 1) {
            const uint64_t c = cell + static_cast<uint64_t>(std::countr_zero(bits));
            frame.map[c] = slot;
            const uint64_t inPlane = c % plane;
            onBrick(slot++, static_cast<uint32_t>(inPlane % width),
                    static_cast<uint32_t>(inPlane / width), static_cast<uint32_t>(c / plane));
        }
        cell += span;
    }
    return slot - firstSlot;
}

}  // namespace zova
