// The colour residual of a predicted voxel: each colour channel of the
// reference plus a signed delta of at most 255, clamped to 0..255, with full
// alpha. It runs once per filled voxel of every predicted brick, so the delta
// is kept as its positive and negative parts packed like a voxel: the clamped
// add is then one saturating add and one saturating subtract of bytes.
#pragma once

#include <algorithm>
#include <cstdint>

#include <zova/frame.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zova {

// Per channel (red, green, blue at bits 24, 16, 8) the part of the delta above
// 0 in `up` and below 0 in `down`; at most one of them is non-zero.
struct PackedDelta {
    uint32_t up;
    uint32_t down;
};

inline PackedDelta pack_delta(const int32_t delta[3]) {
    PackedDelta p{0, 0};
    for (uint32_t ch = 0; ch < 3; ch++) {
        const uint32_t shift = 24 - 8 * ch;
        if (delta[ch] > 0)
            p.up |= static_cast<uint32_t>(delta[ch]) << shift;
        else
            p.down |= static_cast<uint32_t>(-delta[ch]) << shift;
    }
    return p;
}

// The definition, channel by channel.
inline uint32_t add_residual_plain(uint32_t reference, const int32_t delta[3]) {
    uint32_t out = ZOVA_VOXEL_ALPHA_MASK;
    for (uint32_t ch = 0; ch < 3; ch++) {
        const uint32_t shift = 24 - 8 * ch;
        const auto c = static_cast<int32_t>((reference >> shift) & 0xFF);
        out |= static_cast<uint32_t>(std::clamp(c + delta[ch], 0, 255)) << shift;
    }
    return out;
}

// The packed add byte by byte, for targets without SSE2.
inline uint32_t add_residual_bytes(uint32_t reference, PackedDelta d) {
    uint32_t out = ZOVA_VOXEL_ALPHA_MASK;
    for (uint32_t shift = 8; shift < 32; shift += 8) {
        const uint32_t c = (reference >> shift) & 0xFF;
        const uint32_t up = std::min<uint32_t>(c + ((d.up >> shift) & 0xFF), 255);
        const uint32_t down = (d.down >> shift) & 0xFF;
        out |= (up > down ? up - down : 0) << shift;
    }
    return out;
}

inline uint32_t add_residual(uint32_t reference, PackedDelta d) {
#if defined(__SSE2__)
    const __m128i v = _mm_cvtsi32_si128(static_cast<int>(reference));
    const __m128i sum = _mm_subs_epu8(_mm_adds_epu8(v, _mm_cvtsi32_si128(static_cast<int>(d.up))),
                                      _mm_cvtsi32_si128(static_cast<int>(d.down)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) | ZOVA_VOXEL_ALPHA_MASK;
#else
    return add_residual_bytes(reference, d);
#endif
}

}  // namespace zova
