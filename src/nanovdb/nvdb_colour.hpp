// Grid values to packed voxels and back. Loading rounds and then clamps each
// channel into its byte, so a value outside 0..1 (or an infinity) cannot spill
// into the neighbouring channel; NaN reads as 0.
#pragma once

#include <zova/frame.h>

#include <cmath>
#include <cstdint>

#include <nanovdb/NanoVDB.h>

namespace zova::nvdb {

// round(v x 255) in single precision, halves away from zero, into 0..255.
inline uint32_t byte_from_unit(float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f))
        return 0;  // negative, zero or NaN
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint32_t>(std::round(scaled));
}

// A filled voxel (alpha 255) of the value's colour.
inline uint32_t voxel_from_value(const nanovdb::Vec3f& v) {
    return byte_from_unit(v[0]) << 24 | byte_from_unit(v[1]) << 16 | byte_from_unit(v[2]) << 8 |
           ZOVA_VOXEL_ALPHA_MASK;
}

// The voxel's colour scaled to 0..1; alpha is dropped.
inline nanovdb::Vec3f value_from_voxel(uint32_t voxel) {
    return nanovdb::Vec3f(static_cast<float>(voxel >> 24) / 255.0f,
                          static_cast<float>((voxel >> 16) & 0xFFu) / 255.0f,
                          static_cast<float>((voxel >> 8) & 0xFFu) / 255.0f);
}

}  // namespace zova::nvdb
