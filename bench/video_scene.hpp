// The benchmark scene: 256^3 voxels, about 250,000 filled voxels on moving and
// rotating coloured surfaces (spheres, a torus, a spinning disc and a floor).
#pragma once

#include <zova/frame.h>

#include <cmath>
#include <cstdint>

namespace bench_scene {

// Draws an animation frame by sampling the surfaces of simple shapes more finely than the voxel
// grid and rounding each sample to a voxel. make_frame creates the frame and calls the shape
// functions, which compute a point and a colour and hand both to put; the floor writes its voxels
// directly. Nothing is kept between calls, and positions and angles depend only on t, so frames
// can be made in any order and come out the same each time.
constexpr uint32_t kVoxels = 256;
constexpr uint32_t kBricks = kVoxels / 8;
constexpr int kFrames = 60;

inline uint32_t pack(double r, double g, double b) {
    // Clamps before converting, since casting a negative double to an unsigned type is undefined.
    // 0.5 becomes 127, as the fraction is cut off, and the low byte 0xFF marks the voxel as
    // filled.
    auto byte = [](double v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 1 ? 255 : v * 255.0); };
    return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | 0xFF;
}

inline void put(ZOVAframe* f, double x, double y, double z, uint32_t colour) {
    // Rounds first and tests afterwards: -0.4 becomes 0 and is kept, 255.5 becomes 256 and is
    // dropped. The sign test also has to precede the casts to uint64_t.
    const long xi = std::lround(x), yi = std::lround(y), zi = std::lround(z);
    if (xi < 0 || yi < 0 || zi < 0 || xi >= kVoxels || yi >= kVoxels || zi >= kVoxels)
        return;
    zova_frame_set_voxel(f, static_cast<uint64_t>(xi), static_cast<uint64_t>(yi),
                         static_cast<uint64_t>(zi), colour);
}

// Rotation of (x, y, z) about the y axis by a, then about the x axis by b.
inline void rotate(double& x, double& y, double& z, double a, double b) {
    // The results go into new variables because each formula needs the old coordinates; x, y and z
    // are overwritten only at the end.
    const double x1 = x * std::cos(a) + z * std::sin(a), z1 = -x * std::sin(a) + z * std::cos(a);
    const double y2 = y * std::cos(b) - z1 * std::sin(b), z2 = y * std::sin(b) + z1 * std::cos(b);
    x = x1, y = y2, z = z2;
}

inline void sphere(ZOVAframe* f, double cx, double cy, double cz, double r, double spin,
                   bool checker) {
    // An angle step of 0.45 / r moves 0.45 voxels along the surface, close enough to leave no gaps
    // after rounding.
    const double step = 0.45 / r;
    for (double v = 0; v < M_PI; v += step) {
        const double ring = std::sin(v);
        // Rings shrink towards the poles, so the step around them widens to keep the spacing even.
        // The floor of 0.05 avoids dividing by zero at v = 0.
        const double ustep = step / (ring > 0.05 ? ring : 0.05);
        for (double u = 0; u < 2 * M_PI; u += ustep) {
            const double nx = ring * std::cos(u), ny = std::cos(v), nz = ring * std::sin(u);
            uint32_t colour;
            if (checker) {
                // The parity of the two band numbers picks the colour: u + spin = 1.0 and v = 0.5
                // give 4 + 3 = 7, odd, so yellow. Adding spin moves the pattern while the shape
                // stays put.
                const int cell = static_cast<int>((u + spin) * 4) + static_cast<int>(v * 6);
                colour = cell % 2 ? pack(0.9, 0.8, 0.2) : pack(0.2, 0.3, 0.8);
            } else {
                colour = pack(0.5 + 0.5 * nx, 0.5 + 0.5 * ny, 0.5 + 0.5 * nz);
            }
            put(f, cx + r * nx, cy + r * ny, cz + r * nz, colour);
        }
    }
}

inline void torus(ZOVAframe* f, double cx, double cy, double cz, double R, double r, double a,
                  double b) {
    // The step is taken from the outer rim, radius R + r, where samples lie furthest apart;
    // further in they are denser.
    for (double u = 0; u < 2 * M_PI; u += 0.45 / (R + r)) {
        for (double v = 0; v < 2 * M_PI; v += 0.45 / r) {
            double x = (R + r * std::cos(v)) * std::cos(u), y = r * std::sin(v);
            double z = (R + r * std::cos(v)) * std::sin(u);
            // The ring lies around the y axis, so angle a only carries the colours around it,
            // while b tilts the ring itself.
            rotate(x, y, z, a, b);
            const double hue = u / (2 * M_PI);
            put(f, cx + x, cy + y, cz + z,
                pack(0.5 + 0.5 * std::cos(6.283 * hue), 0.5 + 0.5 * std::cos(6.283 * (hue - 0.33)),
                     0.5 + 0.5 * std::cos(6.283 * (hue - 0.67))));
        }
    }
}

inline void disc(ZOVAframe* f, double cx, double cy, double cz, double radius, double a) {
    for (double s = -radius; s <= radius; s += 0.5)
        for (double t = -radius; t <= radius; t += 0.5) {
            if (s * s + t * t > radius * radius)
                continue;
            // The disc starts flat in the plane z = 0 and is turned from there; half-voxel steps
            // keep it closed when tilted.
            double x = s, y = t, z = 0;
            rotate(x, y, z, a, 0.3);
            // Stripes are 12 voxels wide, counted from the edge: with radius 64, s = -64 gives
            // stripe 0, light, and s = -52 gives stripe 1, red.
            const bool stripe = static_cast<int>(std::floor((s + radius) / 12)) % 2;
            put(f, cx + x, cy + y, cz + z, stripe ? pack(0.9, 0.2, 0.2) : pack(0.95, 0.95, 0.9));
        }
}

// Frame t of the animation into a fresh frame of kBricks^3 bricks.
inline void make_frame(ZOVAframe* f, int t) {
    zova_frame_create(f, kBricks, kBricks, kBricks);
    // A static floor with a gentle colour gradient.
    for (uint32_t z = 0; z < kVoxels; z++)
        for (uint32_t x = 0; x < kVoxels; x++)
            zova_frame_set_voxel(f, x, 4, z, pack(0.3 + x / 600.0, 0.5, 0.3 + z / 600.0));
    sphere(f, 74 + 1.5 * t, 92, 120, 62, 0.05 * t, false);
    sphere(f, 190, 150 - t, 80 + t, 44, 0.08 * t, true);
    torus(f, 150, 150, 170, 66, 22, 0.05 * t, 0.6 + 0.02 * t);
    disc(f, 90, 190, 190, 64, 0.07 * t);
}

}  // namespace bench_scene
