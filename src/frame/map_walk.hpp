// The walk over a frame map in cell order, shared by every format.
#pragma once

#include <zova/frame.h>

#include <cstdint>

namespace zova {

// Calls f(bx, by, bz, cellIndex) for every cell, z outermost and x innermost,
// so cellIndex = bx + width * (by + height * bz) increases by one each call.
template <class F>
void for_each_cell(uint32_t width, uint32_t height, uint32_t depth, F&& f) {
    // A map with no cells is walked at once, however long its other axes are.
    if (width == 0 || height == 0)
        return;
    uint32_t cell = 0;
    for (uint32_t bz = 0; bz < depth; bz++)
        for (uint32_t by = 0; by < height; by++)
            for (uint32_t bx = 0; bx < width; bx++)
                f(bx, by, bz, cell++);
}

// The same cells with x outermost and z innermost: the brick order of
// version 1.0 files. cellIndex is still bx + width * (by + height * bz).
template <class F>
void for_each_cell_x_outermost(uint32_t width, uint32_t height, uint32_t depth, F&& f) {
    if (height == 0 || depth == 0)
        return;
    for (uint32_t bx = 0; bx < width; bx++)
        for (uint32_t by = 0; by < height; by++)
            for (uint32_t bz = 0; bz < depth; bz++)
                f(bx, by, bz, bx + width * (by + height * bz));
}

// Cells of a map of the given extents, saturating at UINT64_MAX.
inline uint64_t cell_count(uint64_t width, uint64_t height, uint64_t depth) {
    if (width == 0 || height == 0 || depth == 0)
        return 0;
    // width * height < 2^64; a further factor may overflow, so divide first.
    const uint64_t plane = width * height;
    if (depth > UINT64_MAX / plane)
        return UINT64_MAX;
    return plane * depth;
}

// Cells of a frame's map: the one place where a frame's cell count is taken.
inline uint64_t frame_cells(const ZOVAframe& frame) {
    return cell_count(frame.width, frame.height, frame.depth);
}

constexpr uint64_t kMaxCells = 1ull << 32;  // map arithmetic is 32-bit

}  // namespace zova
