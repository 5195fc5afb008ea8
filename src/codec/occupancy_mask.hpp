// The 512-bit occupancy of a brick, the common currency of the brick codecs:
// run coding, the motion search and the codec choice all work on these bits.
#pragma once

#include <bit>
#include <cstdint>

#include <zova/frame.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zova {

// Bit i % 64 of word i / 64 stands for voxel i (linear order), so word z is
// the z-th layer with bit x + 8 * y, and byte y of it is one x row.
struct BrickMask {
    uint64_t w[8];
    bool operator==(const BrickMask&) const = default;
};

inline bool is_filled(uint32_t voxel) {
    return (voxel & ZOVA_VOXEL_ALPHA_MASK) != 0;
}

// Filled voxels of rows 2 * firstPair to 2 * endPair - 1 of a 64-voxel layer:
// bit x + 8 * y for voxel (x, y), other rows 0. A pair of rows is 64 bytes,
// one cache line of an aligned brick, so a caller that needs a few rows
// reads only their lines.
inline uint64_t layer_rows_mask(const uint32_t* layer, uint32_t firstPair, uint32_t endPair) {
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(ZOVA_VOXEL_ALPHA_MASK);
    const __m128i zero = _mm_setzero_si128();
    uint64_t bits = 0;
    const uint32_t* v = layer + 16 * firstPair;
    for (uint32_t q = firstPair; q < endPair; q++, v += 16) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)(v + 0)), alpha);
        const __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(v + 4)), alpha);
        const __m128i c = _mm_and_si128(_mm_loadu_si128((const __m128i*)(v + 8)), alpha);
        const __m128i d = _mm_and_si128(_mm_loadu_si128((const __m128i*)(v + 12)), alpha);
        // Alpha fits 16 and then 8 bits unchanged, so packing keeps zero and non-zero.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        const auto empty = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        bits |= uint64_t{~empty & 0xFFFFu} << (16 * q);
    }
    return bits;
#else
    uint64_t bits = 0;
    for (uint32_t i = 16 * firstPair; i < 16 * endPair; i++)
        bits |= uint64_t{is_filled(layer[i])} << i;
    return bits;
#endif
}

// Filled voxels of one 64-voxel layer: bit x + 8 * y for voxel (x, y).
inline uint64_t layer_mask(const uint32_t* layer) {
    return layer_rows_mask(layer, 0, 4);
}

// Filled voxels (non-zero alpha) of 512 packed voxels.
inline BrickMask occupancy_mask(const uint32_t* voxels) {
    BrickMask m;
    for (int layer = 0; layer < 8; layer++)
        m.w[layer] = layer_mask(voxels + 64 * layer);
    return m;
}

inline BrickMask operator^(const BrickMask& a, const BrickMask& b) {
    BrickMask r;
    for (int i = 0; i < 8; i++)
        r.w[i] = a.w[i] ^ b.w[i];
    return r;
}

inline BrickMask operator&(const BrickMask& a, const BrickMask& b) {
    BrickMask r;
    for (int i = 0; i < 8; i++)
        r.w[i] = a.w[i] & b.w[i];
    return r;
}

// Population count that stays inline when the target has no popcount
// instruction (std::popcount would call into the runtime library).
inline uint32_t popcount64(uint64_t w) {
#if defined(__POPCNT__)
    return static_cast<uint32_t>(std::popcount(w));
#else
    w = w - ((w >> 1) & 0x5555555555555555ull);
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((w * 0x0101010101010101ull) >> 56);
#endif
}

inline uint32_t count_bits(const BrickMask& m) {
    uint32_t n = 0;
    for (uint64_t w : m.w)
        n += popcount64(w);
    return n;
}

// Calls f(i) for every set bit i in ascending (linear) order.
template <class F>
void for_each_set_bit(const BrickMask& m, F&& f) {
    for (uint32_t word = 0; word < 8; word++) {
        for (uint64_t bits = m.w[word]; bits != 0; bits &= bits - 1)
            f(64 * word + static_cast<uint32_t>(std::countr_zero(bits)));
    }
}

}  // namespace zova
