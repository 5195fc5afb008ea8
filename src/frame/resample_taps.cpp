// Built with floating-point contraction off and without fast-math (see the
// root CMakeLists.txt), with sinf from the C library: the weights are exact
// single-precision results of the formula below whatever the compiler.
#include "frame/resample_taps.hpp"

#include <cmath>

namespace zova {

namespace {

// Lanczos kernel with a = 2 at half the distance d between a tap and the
// output voxel's centre, in source voxels.
float lanczos_weight(float d) {
    if (d < 1.1920929e-7f)
        return 1.0f;
    if (d > 2.0f)
        return 0.0f;
    const float u = d * 3.1415927f;
    return 2.0f * sinf(u) * sinf(u * 0.5f) / (u * u);
}

}  // namespace

bool build_resample_taps(uint64_t oldSize, uint64_t newSize, ResampleTaps* taps) {
    taps->count = newSize;
    taps->first = allocate_array<int64_t>(newSize);
    taps->weights = newSize > UINT64_MAX / kResampleTaps
                        ? nullptr
                        : allocate_array<float>(newSize * kResampleTaps);
    if (!taps->first || !taps->weights)
        return false;
    const float s = static_cast<float>(oldSize), n = static_cast<float>(newSize);
    for (uint64_t o = 0; o < newSize; o++) {
        // The output voxel's centre in source voxels.
        const float e = (static_cast<float>(o) + 0.5f) / n * s;
        const float first = std::floor(e - 2.0f + 0.5f);
        const auto f = static_cast<int64_t>(first);
        float* w = &taps->weights[o * kResampleTaps];
        for (uint32_t k = 0; k < kResampleTaps; k++)
            w[k] = lanczos_weight(std::fabs((static_cast<float>(f + k) + 0.5f - e) * 0.5f));
        const float sum = w[0] + w[1] + w[2] + w[3];
        for (uint32_t k = 0; k < kResampleTaps; k++)
            w[k] /= sum;
        taps->first[o] = f;
    }
    return true;
}

}  // namespace zova
