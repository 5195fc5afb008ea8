// Small deterministic voxel scenes for codec and container tests.
#pragma once

#include <zova/frame.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace zova_test {

inline uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r << 24 | g << 16 | b << 8 | 0xFF;
}

// A frame that owns its record.
struct OwnedFrame {
    ZOVAframe f{};
    OwnedFrame() = default;
    OwnedFrame(uint32_t w, uint32_t h, uint32_t d) {
        EXPECT_EQ(zova_frame_create(&f, w, h, d), ZOVA_SUCCESS);
    }
    OwnedFrame(const OwnedFrame&) = delete;
    OwnedFrame& operator=(const OwnedFrame&) = delete;
    ~OwnedFrame() { zova_frame_destroy(&f); }
};

// A shaded sphere shell plus a box that move with `t`, in a frame of
// `bricks`^3 bricks. Colours vary smoothly with position.
inline void fill_scene(ZOVAframe* frame, uint32_t bricks, int t) {
    const double size = 8.0 * bricks;
    const double cx = size * (0.4 + 0.02 * t), cy = size * 0.5, cz = size * (0.5 - 0.01 * t);
    const double radius = size * 0.3;
    for (uint32_t z = 0; z < 8 * bricks; z++)
        for (uint32_t y = 0; y < 8 * bricks; y++)
            for (uint32_t x = 0; x < 8 * bricks; x++) {
                const double d =
                    std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz));
                const bool shell = std::fabs(d - radius) < 1.2;
                const bool box = x >= 2u + t && x < 9u + t && y < 6 && z >= 3 && z < 12;
                if (!shell && !box)
                    continue;
                const uint32_t r = (x * 255) / (8 * bricks), g = (y * 255) / (8 * bricks);
                const uint32_t b = box ? 200 : (z * 255) / (8 * bricks);
                zova_frame_set_voxel(frame, x, y, z, rgb(r, g, b));
            }
}

// Named per process: test programs of several build trees may run at once.
inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + "zova_" + std::to_string(getpid()) + "_" + name;
}

inline std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Every voxel word of two frames of one size, brick by brick.
inline bool same_voxels(const ZOVAframe& a, const ZOVAframe& b) {
    if (a.width != b.width || a.height != b.height || a.depth != b.depth)
        return false;
    for (uint32_t bz = 0; bz < a.depth; bz++)
        for (uint32_t by = 0; by < a.height; by++)
            for (uint32_t bx = 0; bx < a.width; bx++) {
                const ZOVAbrick* ba = zova_frame_get_brick(&a, bx, by, bz);
                const ZOVAbrick* bb = zova_frame_get_brick(&b, bx, by, bz);
                if ((ba == nullptr) != (bb == nullptr))
                    return false;
                if (ba != nullptr && std::memcmp(ba, bb, sizeof(ZOVAbrick)) != 0)
                    return false;
            }
    return true;
}

}  // namespace zova_test
