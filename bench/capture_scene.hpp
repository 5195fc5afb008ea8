// The capture-scale scene: 1024^3 voxels, about 1,000,000 filled voxels a frame
// on three moving, textured spherical shells (a surface, as a capture rig
// sees it, not a solid block), 30 frames.
#pragma once

#include <zova/frame.h>

#include <cmath>
#include <cstdint>

namespace capture_scene {

constexpr uint32_t kVoxels = 1024;
constexpr uint32_t kBricks = kVoxels / 8;
constexpr int kFrames = 30;

inline uint32_t channel(double v) {
    return static_cast<uint32_t>(v < 0 ? 0 : v > 1 ? 255 : v * 255.0);
}

// A shell of outer radius r and thickness 2 around (cx, cy, cz), painted with
// bands that turn with `spin`; found column by column, so that only the
// voxels of the shell are visited.
inline void shell(ZOVAframe* f, double cx, double cy, double cz, double r, double spin,
                  double hue) {
    const double inner = r - 2.0;
    const long x0 = std::lround(cx - r), x1 = std::lround(cx + r);
    const long y0 = std::lround(cy - r), y1 = std::lround(cy + r);
    for (long x = x0; x <= x1; x++) {
        for (long y = y0; y <= y1; y++) {
            const double dx = x - cx, dy = y - cy;
            const double rest = r * r - dx * dx - dy * dy;
            if (rest < 0)
                continue;
            const double restIn = inner * inner - dx * dx - dy * dy;
            const double outerZ = std::sqrt(rest);
            const double innerZ = restIn > 0 ? std::sqrt(restIn) : 0.0;
            // The two caps of the column: z in [innerZ, outerZ] on each side.
            for (int side = -1; side <= 1; side += 2) {
                const long za = std::lround(cz + side * innerZ);
                const long zb = std::lround(cz + side * outerZ);
                for (long z = za < zb ? za : zb; z <= (za < zb ? zb : za); z++) {
                    if (x < 0 || y < 0 || z < 0 || x >= kVoxels || y >= kVoxels || z >= kVoxels)
                        continue;
                    const double a = std::atan2(dy, dx) + spin;
                    const double b = (z - cz) / r;
                    const double band = 0.5 + 0.5 * std::sin(6.0 * a + 4.0 * b);
                    const uint32_t colour = channel(hue * band + 0.1) << 24 |
                                            channel(0.3 + 0.5 * b * b) << 16 |
                                            channel((1.0 - hue) * (1.0 - band) + 0.2) << 8 | 0xFF;
                    zova_frame_set_voxel(f, static_cast<uint64_t>(x), static_cast<uint64_t>(y),
                                         static_cast<uint64_t>(z), colour);
                }
            }
        }
    }
}

inline void make_frame(ZOVAframe* f, int t) {
    zova_frame_create(f, kBricks, kBricks, kBricks);
    shell(f, 300 + 3.0 * t, 420, 500, 120, 0.03 * t, 0.9);
    shell(f, 700, 600 - 2.0 * t, 420 + 2.5 * t, 100, -0.04 * t, 0.4);
    shell(f, 520, 300 + 1.5 * t, 760, 85, 0.05 * t, 0.1);
}

}  // namespace capture_scene
