// The brick fill steps for AVX-512 (F, VL, BW), 16 voxels at a time: the
// filled voxels of each 16 are compressed into a dense run of lanes, which
// lines them up with their assignments and list entries (both indexed by
// the running count k), worked on together, then expanded back in place.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <bit>

#include "codec/brick_fill.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl,avx512bw,bmi2,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512bw,bmi2,popcnt")
#endif

namespace zova {

namespace {

// The 16 occupancy bits of voxels 16 * group to 16 * group + 15.
inline __mmask16 group_bits(const BrickMask& m, uint32_t group) {
    return static_cast<__mmask16>(m.w[group / 4] >> (16 * (group % 4)));
}

// The lowest `n` lanes (n at most 16).
inline __mmask16 first_lanes(uint32_t n) {
    return static_cast<__mmask16>(_bzhi_u32(0xFFFFu, n));
}

}  // namespace

void flip_alphas_avx512(uint32_t* voxels, BrickMask* filled, const BrickMask& flips) {
    const __m512i alpha = _mm512_set1_epi32(ZOVA_VOXEL_ALPHA_MASK);
    for (uint32_t word = 0; word < 8; word++) {
        if (flips.w[word] == 0)
            continue;
        uint64_t nowFilled = 0;
        for (uint32_t part = 0; part < 4; part++) {
            const auto f = static_cast<__mmask16>(flips.w[word] >> (16 * part));
            if (f == 0)
                continue;
            uint32_t* v = voxels + 64 * word + 16 * part;
            const __m512i flipped =
                _mm512_mask_xor_epi32(_mm512_loadu_si512(v), f, _mm512_loadu_si512(v), alpha);
            _mm512_storeu_si512(v, flipped);
            const __mmask16 has = _mm512_mask_test_epi32_mask(f, flipped, alpha);
            nowFilled |= uint64_t{has} << (16 * part);
        }
        filled->w[word] = (filled->w[word] & ~flips.w[word]) | nowFilled;
    }
}

void add_residuals_avx512(uint32_t* voxels, const BrickMask& filled, const uint32_t* list,
                          uint32_t listLength, const PackedDelta* deltas,
                          const uint8_t* assignments) {
    const __m512i alpha = _mm512_set1_epi32(ZOVA_VOXEL_ALPHA_MASK);
    const __m512i zero = _mm512_setzero_si512();
    // Past the list's end every voxel takes its last entry.
    const __m512i lastEntry =
        _mm512_set1_epi32(static_cast<int>(listLength != 0 ? list[listLength - 1] : 0));
    const int* ups = reinterpret_cast<const int*>(deltas);
    const int* downs = ups + 1;
    uint32_t k = 0;
    for (uint32_t group = 0; group < 32; group++) {
        const __mmask16 m = group_bits(filled, group);
        if (m == 0)
            continue;
        const auto n = static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(m)));
        const __mmask16 dense = first_lanes(n);
        uint32_t* v = voxels + 16 * group;
        const __m512i prediction = _mm512_loadu_si512(v);
        const __m512i packed = _mm512_maskz_compress_epi32(m, prediction);

        const uint32_t inList = listLength > k ? std::min(listLength - k, 16u) : 0;
        const __m512i entries = _mm512_mask_loadu_epi32(lastEntry, first_lanes(inList), list + k);
        const __mmask16 takesEntry = _mm512_cmple_epu32_mask(packed, alpha);
        const __m512i reference = _mm512_mask_mov_epi32(packed, takesEntry, entries);

        const __m512i index =
            _mm512_maskz_cvtepu8_epi32(dense, _mm_maskz_loadu_epi8(dense, assignments + k));
        const __m512i up = _mm512_mask_i32gather_epi32(zero, dense, index, ups, 8);
        const __m512i down = _mm512_mask_i32gather_epi32(zero, dense, index, downs, 8);
        const __m512i sum =
            _mm512_or_si512(_mm512_subs_epu8(_mm512_adds_epu8(reference, up), down), alpha);
        _mm512_storeu_si512(v, _mm512_mask_expand_epi32(prediction, m, sum));
        k += n;
    }
}

void expand_palette_avx512(uint32_t* voxels, const BrickMask& filled, const uint32_t* palette,
                           const uint8_t* assignments) {
    const __m512i zero = _mm512_setzero_si512();
    const int* colours = reinterpret_cast<const int*>(palette);
    uint32_t k = 0;
    for (uint32_t group = 0; group < 32; group++) {
        const __mmask16 m = group_bits(filled, group);
        if (m == 0)
            continue;
        const auto n = static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(m)));
        const __mmask16 dense = first_lanes(n);
        uint32_t* v = voxels + 16 * group;
        const __m512i index =
            _mm512_maskz_cvtepu8_epi32(dense, _mm_maskz_loadu_epi8(dense, assignments + k));
        const __m512i packed = _mm512_mask_i32gather_epi32(zero, dense, index, colours, 4);
        _mm512_storeu_si512(v, _mm512_mask_expand_epi32(_mm512_loadu_si512(v), m, packed));
        k += n;
    }
}

}  // namespace zova

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // __x86_64__
