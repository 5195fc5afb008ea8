// Loading a box of a NanoVDB colour grid into a frame, split so that the
// fuzz target and the tests reach the reader with files held in memory.
#pragma once

#include <zova/nanovdb.h>

#include <cstddef>
#include <cstdint>

namespace zova::nvdb {

// What a load request asks for, checked before anything is read.
struct LoadPlan {
    // Per frame axis a (0 x, 1 y, 2 z): the grid axis that becomes it.
    uint32_t gridAxis[3];
    // Per frame axis: its extent in bricks.
    uint32_t bricks[3];
    // Per grid axis: the sampled box (whole bricks), inclusive.
    int64_t lo[3];
    int64_t hi[3];
};

// Checks the box and the axes (ZOVA_ERROR_INVALID_ARGUMENTS with a log line
// when a maximum is below its minimum, a brick count or the cell count does
// not fit in 32 bits, or the axes are not distinct grid axes).
ZOVAerror plan_load(const ZOVAboundingBox& box, ZOVAaxis lrAxis, ZOVAaxis udAxis, ZOVAaxis fbAxis,
                    LoadPlan* plan);

// zova_nvdb_load on the contents of a file. On failure *frame is zero.
ZOVAerror load_from_memory(const uint8_t* data, size_t size, const LoadPlan& plan,
                           ZOVAframe* frame);

}  // namespace zova::nvdb
