// A moving coloured surface for the benchmarks: a rippling sheet four voxels
// thick across a 256^3 volume (32^3 bricks, about 262,000 filled voxels),
// drifting by about a voxel per frame, with smooth colours plus fine noise.
#pragma once

#include <zova/frame.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace bench_scene {

constexpr uint32_t kBricks = 32;  // per axis
constexpr int kVoxels = 8 * kBricks;

inline uint32_t noise(uint32_t x, uint32_t y, uint32_t z) {
    uint32_t h = x * 73856093u ^ y * 19349663u ^ z * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

inline uint32_t channel(double v) {
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Fills `frame` (created here) with frame number t of the scene.
inline void make_frame(ZOVAframe* frame, int t) {
    if (zova_frame_create(frame, kBricks, kBricks, kBricks) != ZOVA_SUCCESS)
        std::abort();
    for (int y = 0; y < kVoxels; y++) {
        for (int x = 0; x < kVoxels; x++) {
            const double h =
                128.0 + 60.0 * std::sin(x * 0.025 + t * 0.012) * std::cos(y * 0.02 - t * 0.01) +
                8.0 * std::sin((x + y) * 0.08 + t * 0.1);
            for (int d = 0; d < 4; d++) {
                const int z = static_cast<int>(h) + d;
                const uint32_t n = noise(x, y, z) % 24;
                const uint32_t r = channel(128 + 110 * std::sin(x * 0.04 + t * 0.02) + n);
                const uint32_t g = channel(128 + 110 * std::sin(y * 0.05) + n);
                const uint32_t b = channel(128 + 110 * std::sin(z * 0.07 + x * 0.01) + n);
                if (zova_frame_set_voxel(frame, x, y, z, r << 24 | g << 16 | b << 8 | 0xFF) !=
                    ZOVA_SUCCESS)
                    std::abort();
            }
        }
    }
}

struct BrickAt {
    uint32_t bx, by, bz;
    const ZOVAbrick* brick;
};

// The occupied bricks of `frame` in map order.
inline std::vector<BrickAt> bricks_of(const ZOVAframe* frame) {
    std::vector<BrickAt> out;
    for (uint32_t bz = 0; bz < frame->depth; bz++)
        for (uint32_t by = 0; by < frame->height; by++)
            for (uint32_t bx = 0; bx < frame->width; bx++)
                if (const ZOVAbrick* b = zova_frame_get_brick(frame, bx, by, bz))
                    out.push_back({bx, by, bz, b});
    return out;
}

}  // namespace bench_scene
