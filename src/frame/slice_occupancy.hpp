// Occupancy of brick voxels as bits: the resampler's line masks and the
// neighbour clean-up both work on one 64-bit word per z slice of a brick.
#pragma once

#include <zova/frame.h>

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zova {

// Bit i is set when voxels[i] is filled, for 64 consecutive voxels (for a z
// slice of a brick: bit x + 8y).
inline uint64_t slice_occupancy(const uint32_t* voxels) {
    uint64_t bits = 0;
#ifdef __SSE2__
    // Four alpha tests per compare; movemask gathers their sign bits.
    const __m128i alpha = _mm_set1_epi32(ZOVA_VOXEL_ALPHA_MASK);
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t i = 0; i < 64; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(voxels + i));
        const __m128i empty = _mm_cmpeq_epi32(_mm_and_si128(v, alpha), zero);
        bits |= uint64_t{static_cast<uint32_t>(~_mm_movemask_ps(_mm_castsi128_ps(empty)) & 0xF)}
                << i;
    }
#else
    for (uint32_t i = 0; i < 64; i++)
        bits |= uint64_t{(voxels[i] & ZOVA_VOXEL_ALPHA_MASK) != 0} << i;
#endif
    return bits;
}

// Bit i is set when voxels[i * stride] is filled, for 8 voxels.
inline uint32_t row_occupancy(const uint32_t* voxels, uint32_t stride) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 8; i++)
        bits |= uint32_t{(voxels[i * stride] & ZOVA_VOXEL_ALPHA_MASK) != 0} << i;
    return bits;
}

}  // namespace zova
