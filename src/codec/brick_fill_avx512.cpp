// The brick fill steps for AVX-512 (F, VL, BW), 16 voxels at a time: the
// filled voxels of each 16 are compressed into a dense run of lanes, which
// lines them up with their assignments and list entries (both indexed by
// the running count k), worked on together, then expanded back in place
// (the encoder's residuals go out as triples instead). Small palettes and
// delta sets are looked up with permutes from registers.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <bit>

#include "codec/brick_fill.hpp"
#include "core/target_pragmas.hpp"

ZOVA_TARGET_BEGIN("avx512f,avx512vl,avx512bw,bmi2,popcnt")

namespace zova {

namespace {

// The 16 occupancy bits of voxels 16 * group to 16 * group + 15.
inline __mmask16 group_bits(const BrickMask& m, uint32_t group) {
    return static_cast<__mmask16>(m.w[group / 4] >> (16 * (group % 4)));
}

// The lowest `n` lanes (n at most 16).
inline __mmask16 first_lanes(uint32_t n) {
    return static_cast<__mmask16>(_bzhi_u32(0xFFFFu, std::min(n, 16u)));
}

// Most bricks have a handful of centroids: up to this many, a table of
// 32-bit entries sits in two registers and is read with a permute, which is
// much quicker than a gather from memory.
constexpr uint32_t kTableInRegisters = 32;

struct RegisterTable {
    __m512i low, high;
};

// Entries 0 to count - 1 (count at most 32) of `entries`; the rest read as 0.
inline RegisterTable load_table(const uint32_t* entries, uint32_t count) {
    return {_mm512_maskz_loadu_epi32(first_lanes(count), entries),
            _mm512_maskz_loadu_epi32(first_lanes(count > 16 ? count - 16 : 0), entries + 16)};
}

// The colour deltas of up to 16 centroids (4 bytes each: red, green and blue
// magnitudes, then sign bits) as their positive parts in `up` and negative
// parts in `down`, both laid out like a voxel; lanes past `count` are 0.
inline void unpack_deltas(const uint8_t* centroids, uint32_t count, __m512i* up, __m512i* down) {
    const __m512i raw = _mm512_maskz_loadu_epi32(first_lanes(count), centroids);
    // Magnitudes to red at bits 24, green 16, blue 8 (bytes 3, 2, 1), byte 0
    // cleared; the sign byte copied to all four bytes of its lane.
    const __m512i toVoxel = _mm512_set4_epi32(0x0C0D0E80, 0x08090A80, 0x04050680, 0x00010280);
    const __m512i spread = _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303);
    const __m512i magnitudes = _mm512_shuffle_epi8(raw, toVoxel);
    const __m512i signs = _mm512_shuffle_epi8(raw, spread);
    // The sign bit of each colour byte: red bit 0, green bit 1, blue bit 2.
    const __mmask64 negative = _mm512_test_epi8_mask(signs, _mm512_set1_epi32(0x01020400));
    *up = _mm512_maskz_mov_epi8(_knot_mask64(negative), magnitudes);
    *down = _mm512_maskz_mov_epi8(negative, magnitudes);
}

inline __m512i lookup(const RegisterTable& t, __m512i index) {
    return _mm512_permutex2var_epi32(t.low, index, t.high);
}

// Assignments k to k + n - 1 as dword lanes, the rest 0.
inline __m512i load_indices(const uint8_t* assignments, __mmask16 dense) {
    return _mm512_maskz_cvtepu8_epi32(dense, _mm_maskz_loadu_epi8(dense, assignments));
}

// One bit per 16 voxels (per 16-bit part of the mask) that has a set bit.
inline uint32_t groups_with_bits(const BrickMask& m) {
    const __m512i bits = _mm512_loadu_si512(m.w);
    return _mm512_test_epi16_mask(bits, bits);
}

// Calls step(group, bits) for each 16 voxels whose 16 bits of `m` are not
// all 0. Walking the groups by their bits spares a hard-to-predict branch
// per empty group.
template <class Step>
inline void for_each_group_with_bits(const BrickMask& m, Step&& step) {
    for (uint32_t groups = groups_with_bits(m); groups != 0; groups &= groups - 1) {
        const auto group = static_cast<uint32_t>(std::countr_zero(groups));
        step(group, group_bits(m, group));
    }
}

// Calls step(group, groupMask, dense, k) for each 16 voxels with a filled one:
// `dense` has a lane for each of them, k counts the filled voxels before them.
template <class Step>
inline void for_each_filled_group(const BrickMask& filled, Step&& step) {
    uint32_t k = 0;
    for_each_group_with_bits(filled, [&](uint32_t group, __mmask16 m) {
        const auto n = static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(m)));
        step(group, m, first_lanes(n), k);
        k += n;
    });
}

// Past the list's end every voxel takes its last entry (0 for an empty list).
inline __m512i last_list_entry(const uint32_t* list, uint32_t listLength) {
    return _mm512_set1_epi32(static_cast<int>(listLength != 0 ? list[listLength - 1] : 0));
}

// The references of the filled voxels k to k + 15, given packed: a voxel
// with colour bits is its own, the others take list entry k + lane.
inline __m512i references(__m512i packed, const uint32_t* list, uint32_t listLength,
                          __m512i lastEntry, uint32_t k) {
    const uint32_t inList = listLength > k ? listLength - k : 0;
    const __m512i entries = _mm512_mask_loadu_epi32(lastEntry, first_lanes(inList), list + k);
    const __mmask16 takesEntry =
        _mm512_cmple_epu32_mask(packed, _mm512_set1_epi32(ZOVA_VOXEL_ALPHA_MASK));
    return _mm512_mask_mov_epi32(packed, takesEntry, entries);
}

// The residual step with the delta parts looked up by `deltas_of(index,
// dense, &up, &down)`.
template <class Deltas>
inline void add_residuals_with(uint32_t* voxels, const BrickMask& filled, const uint32_t* list,
                               uint32_t listLength, const uint8_t* assignments,
                               Deltas&& deltas_of) {
    const __m512i alpha = _mm512_set1_epi32(ZOVA_VOXEL_ALPHA_MASK);
    const __m512i lastEntry = last_list_entry(list, listLength);
    for_each_filled_group(filled, [&](uint32_t group, __mmask16 m, __mmask16 dense, uint32_t k) {
        uint32_t* v = voxels + 16 * group;
        const __m512i prediction = _mm512_loadu_si512(v);
        const __m512i packed = _mm512_maskz_compress_epi32(m, prediction);

        const __m512i reference = references(packed, list, listLength, lastEntry, k);

        __m512i up, down;
        deltas_of(load_indices(assignments + k, dense), dense, &up, &down);
        const __m512i sum =
            _mm512_or_si512(_mm512_subs_epu8(_mm512_adds_epu8(reference, up), down), alpha);
        _mm512_storeu_si512(v, _mm512_mask_expand_epi32(prediction, m, sum));
    });
}

}  // namespace

uint32_t flip_alphas_avx512(uint32_t* voxels, BrickMask* filled, const BrickMask& flips) {
    const __m512i alpha = _mm512_set1_epi32(ZOVA_VOXEL_ALPHA_MASK);
    // The new bits of the flipped voxels, in the mask's layout.
    uint64_t nowFilled[8] = {};
    for_each_group_with_bits(flips, [&](uint32_t group, __mmask16 f) {
        uint32_t* v = voxels + 16 * group;
        const __m512i before = _mm512_loadu_si512(v);
        const __m512i flipped = _mm512_mask_xor_epi32(before, f, before, alpha);
        _mm512_storeu_si512(v, flipped);
        const __mmask16 has = _mm512_mask_test_epi32_mask(f, flipped, alpha);
        nowFilled[group / 4] |= uint64_t{has} << (16 * (group % 4));
    });
    uint32_t count = 0;
    for (uint32_t word = 0; word < 8; word++) {
        filled->w[word] = (filled->w[word] & ~flips.w[word]) | nowFilled[word];
        count += static_cast<uint32_t>(std::popcount(filled->w[word]));
    }
    return count;
}

void add_residuals_avx512(uint32_t* voxels, const BrickMask& filled, const uint32_t* list,
                          uint32_t listLength, const uint8_t* centroids, uint32_t numCentroids,
                          const uint8_t* assignments) {
    if (numCentroids <= kTableInRegisters) {
        RegisterTable ups, downs;
        unpack_deltas(centroids, numCentroids, &ups.low, &downs.low);
        unpack_deltas(centroids + 4 * std::min(numCentroids, 16u),
                      numCentroids > 16 ? numCentroids - 16 : 0, &ups.high, &downs.high);
        add_residuals_with(voxels, filled, list, listLength, assignments,
                           [&](__m512i index, __mmask16, __m512i* up, __m512i* down) {
                               *up = lookup(ups, index);
                               *down = lookup(downs, index);
                           });
        return;
    }
    alignas(64) int ups[256];
    alignas(64) int downs[256];
    for (uint32_t first = 0; first < numCentroids; first += 16) {
        __m512i up, down;
        unpack_deltas(centroids + 4 * first, std::min(numCentroids - first, 16u), &up, &down);
        _mm512_store_si512(ups + first, up);
        _mm512_store_si512(downs + first, down);
    }
    add_residuals_with(voxels, filled, list, listLength, assignments,
                       [&](__m512i index, __mmask16 dense, __m512i* up, __m512i* down) {
                           const __m512i zero = _mm512_setzero_si512();
                           *up = _mm512_mask_i32gather_epi32(zero, dense, index, ups, 4);
                           *down = _mm512_mask_i32gather_epi32(zero, dense, index, downs, 4);
                       });
}

// Interleaving 16 reds, greens and blues into three registers of triples:
// value j of 48 is channel j % 3 of lane j / 3. Red and green come from one
// two-register permute (green's lanes numbered from 16), blue is blended in.
struct Interleave {
    int32_t redGreen[3][16];
    int32_t lane[3][16];
    __mmask16 blueLanes[3];
};

constexpr Interleave make_interleave() {
    Interleave t{};
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t p = 0; p < 16; p++) {
            const uint32_t j = 16 * r + p, lane = j / 3, channel = j % 3;
            t.lane[r][p] = static_cast<int32_t>(lane);
            t.redGreen[r][p] = static_cast<int32_t>(channel == 1 ? 16 + lane : lane);
            if (channel == 2)
                t.blueLanes[r] = static_cast<__mmask16>(t.blueLanes[r] | 1u << p);
        }
    return t;
}

constexpr Interleave kInterleave = make_interleave();

// A byte shuffle that zero-extends byte `byte` (0 lowest) of every 32-bit lane.
inline __m512i channel_byte(uint32_t byte) {
    const auto lane = [byte](uint32_t i) { return static_cast<int>(0x80808000u | (4 * i + byte)); };
    return _mm512_set4_epi32(lane(3), lane(2), lane(1), lane(0));
}

void colour_residuals_avx512(const uint32_t* voxels, const BrickMask& filled,
                             const uint32_t* prediction, const uint32_t* list, uint32_t listLength,
                             float* residuals) {
    const __m512i lastEntry = last_list_entry(list, listLength);
    const __m512 scale = _mm512_set1_ps(255.0f);
    for_each_filled_group(filled, [&](uint32_t group, __mmask16 m, __mmask16, uint32_t k) {
        const __m512i packed =
            _mm512_maskz_compress_epi32(m, _mm512_loadu_si512(voxels + 16 * group));
        const __m512i reference =
            references(_mm512_maskz_compress_epi32(m, _mm512_loadu_si512(prediction + 16 * group)),
                       list, listLength, lastEntry, k);
        // Division by 255 rounds exactly as the quotient table of the plain
        // build was rounded.
        __m512 channels[3];
        for (uint32_t ch = 0; ch < 3; ch++) {
            const __m512i byte = channel_byte(3 - ch);
            const __m512i d = _mm512_sub_epi32(_mm512_shuffle_epi8(packed, byte),
                                               _mm512_shuffle_epi8(reference, byte));
            // Every lane is converted: the masked form only spares GCC's
            // warning about the unmasked one's undefined start value.
            channels[ch] = _mm512_div_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, d), scale);
        }
        const auto values = 3 * static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(m)));
        float* out = residuals + 3 * k;
        for (uint32_t r = 0; r < 3; r++) {
            const __m512 rg = _mm512_permutex2var_ps(
                channels[0], _mm512_loadu_si512(kInterleave.redGreen[r]), channels[1]);
            const __m512 rgb = _mm512_mask_permutexvar_ps(
                rg, kInterleave.blueLanes[r], _mm512_loadu_si512(kInterleave.lane[r]), channels[2]);
            const uint32_t before = 16 * r;
            _mm512_mask_storeu_ps(out + before, first_lanes(values > before ? values - before : 0),
                                  rgb);
        }
    });
}

void expand_palette_avx512(uint32_t* voxels, const BrickMask& filled, const uint32_t* palette,
                           uint32_t numColours, const uint8_t* assignments) {
    const RegisterTable table = load_table(palette, std::min(numColours, kTableInRegisters));
    const bool inRegisters = numColours <= kTableInRegisters;
    const int* colours = reinterpret_cast<const int*>(palette);
    for_each_filled_group(filled, [&](uint32_t group, __mmask16 m, __mmask16 dense, uint32_t k) {
        uint32_t* v = voxels + 16 * group;
        const __m512i index = load_indices(assignments + k, dense);
        const __m512i packed = inRegisters ? lookup(table, index)
                                           : _mm512_mask_i32gather_epi32(_mm512_setzero_si512(),
                                                                         dense, index, colours, 4);
        _mm512_storeu_si512(v, _mm512_mask_expand_epi32(_mm512_loadu_si512(v), m, packed));
    });
}

}  // namespace zova

ZOVA_TARGET_END

#endif  // __x86_64__
