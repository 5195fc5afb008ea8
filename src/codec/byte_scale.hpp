// Colour channels and their differences enter the quantiser as d / 255 in
// f32. The quotients of the 511 possible byte differences are computed once
// here, so the encoders look them up instead of dividing per channel.
#pragma once

#include <cstdint>

namespace zova {

struct ByteScaleTable {
    float quotient[511];  // entry d + 255 holds d / 255.0f
};

constexpr ByteScaleTable make_byte_scale_table() {
    ByteScaleTable t{};
    for (int32_t d = -255; d <= 255; d++)
        t.quotient[d + 255] = static_cast<float>(d) / 255.0f;
    return t;
}

inline constexpr ByteScaleTable kByteScale = make_byte_scale_table();

// d / 255.0f for a byte difference d in -255 to 255 (a channel value is the
// difference from 0).
inline float byte_scaled(int32_t d) {
    return kByteScale.quotient[d + 255];
}

}  // namespace zova
