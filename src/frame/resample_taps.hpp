// The filter taps of one resampling pass: for every output voxel along the
// axis its first source tap and four normalised Lanczos weights. They depend
// only on the old and new sizes, so a pass computes them once for all voxels.
#pragma once

#include <cstdint>

#include "core/resources.hpp"

namespace zova {

constexpr uint32_t kResampleTaps = 4;

struct ResampleTaps {
    uint64_t count = 0;        // output voxels along the axis
    HeapArray<int64_t> first;  // source voxel of tap 0; taps are first .. first + 3
    HeapArray<float> weights;  // kResampleTaps per output voxel
};

// Fills `taps` for an axis of `oldSize` source voxels resampled to `newSize`
// voxels. Returns false when the tables cannot be allocated.
bool build_resample_taps(uint64_t oldSize, uint64_t newSize, ResampleTaps* taps);

}  // namespace zova
