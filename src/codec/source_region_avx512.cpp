// The source-region gather of the avx512 level: a covered pair of
// rows (16 voxels) is one register, tested for alpha into a mask, compressed
// onto the list and stored at its shifted place under the mask, so the cost
// no longer grows with the number of filled voxels. Every shared header is
// included before the target pragma, so that no out-of-line copy of a shared
// inline function is built with instructions other processors lack.
#if defined(__x86_64__)

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/occupancy_mask.hpp"
#include "codec/source_region.hpp"
#include "core/target_pragmas.hpp"

ZOVA_TARGET_BEGIN("avx512f,avx512vl,avx512bw,popcnt")

#include "codec/source_region_layers.hpp"

namespace zova {

uint32_t gather_source_region_avx512(const SourceRegion& region, uint32_t* prediction,
                                     uint32_t* list, BrickMask* filled) {
    std::memset(prediction, 0, ZOVA_BRICK_LEN * sizeof(uint32_t));
    *filled = BrickMask{};
    const __m512i alpha = _mm512_set1_epi32(ZOVA_VOXEL_ALPHA_MASK);
    uint32_t n = 0;
    for_each_covered_layer(region, [&](const CoveredLayer& c) {
        // Voxel b of the source layer lands on b + shift of the region layer;
        // lanes outside the window are masked, so their stores never happen.
        const auto base = reinterpret_cast<uintptr_t>(prediction + 64 * c.layer) +
                          static_cast<intptr_t>(c.shift) * 4;
        uint64_t bits = 0;
        for (uint32_t q = c.firstPair; q < c.endPair; q++) {
            const auto window = static_cast<__mmask16>(c.window >> (16 * q));
            const __m512i v = _mm512_loadu_si512(c.voxels + 16 * q);
            const __mmask16 m = _mm512_mask_test_epi32_mask(window, v, alpha);
            // Compressed in a register, then stored: the compressing store
            // itself is slow on several processors.
            const auto count = static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(m)));
            _mm512_mask_storeu_epi32(list + n, static_cast<__mmask16>((1u << count) - 1),
                                     _mm512_maskz_compress_epi32(m, v));
            n += count;
            _mm512_mask_storeu_epi32(reinterpret_cast<void*>(base + 64 * q), m, v);
            bits |= uint64_t{m} << (16 * q);
        }
        filled->w[c.layer] |= c.shift >= 0 ? bits << c.shift : bits >> -c.shift;
    });
    return n;
}

}  // namespace zova

ZOVA_TARGET_END

#endif  // __x86_64__
