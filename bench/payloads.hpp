// Synthetic payloads for the benchmarks. The frame payload imitates what the
// encoder hands to the range coder (occupancy bitmap, u16 brick handles,
// intra brick bytes) until real intra bricks can be used instead.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace bench_payloads {

using Bytes = std::vector<uint8_t>;

// The three pieces of a frame payload, passed to the coder as three buffers.
struct FramePayload {
    Bytes bitmap;   // one bit per brick cell, u32 words, x fastest
    Bytes handles;  // u16 per occupied brick: bit 15 (intra) | coded length
    Bytes bricks;   // the brick encodings back to back

    uint64_t size() const { return bitmap.size() + handles.size() + bricks.size(); }
    Bytes joined() const {
        Bytes all(bitmap);
        all.insert(all.end(), handles.begin(), handles.end());
        all.insert(all.end(), bricks.begin(), bricks.end());
        return all;
    }
};

inline uint8_t clamp_byte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// One intra-like brick of `length` bytes: occupancy run bytes, a palette
// count, an RGB palette near one surface colour, then palette indices with
// a skewed distribution. A brick never ends inside its palette, so it may
// come out longer than asked; returns its real length.
inline uint32_t append_brick(Bytes& out, uint32_t length, std::mt19937& rng) {
    std::geometric_distribution<int> runs(0.12);
    std::geometric_distribution<int> index(0.45);
    const uint32_t numRuns = 6 + rng() % 20;
    const uint32_t paletteSize = 1 + rng() % 12;
    const int base[3] = {int(rng() % 200) + 20, int(rng() % 160) + 40, int(rng() % 120) + 30};
    for (uint32_t i = 0; i < numRuns; i++)
        out.push_back(clamp_byte(runs(rng)));
    out.push_back(static_cast<uint8_t>(paletteSize));
    for (uint32_t p = 0; p < paletteSize; p++) {
        for (int c = 0; c < 3; c++)
            out.push_back(clamp_byte(base[c] + int(rng() % 25) - 12));
    }
    const uint32_t header = numRuns + 1 + 3 * paletteSize;
    for (uint32_t i = header; i < length; i++)
        out.push_back(static_cast<uint8_t>(std::min<int>(index(rng), int(paletteSize) - 1)));
    return std::max(header, length);
}

// A 32^3-brick frame whose occupied bricks form a thin shell, the shape of
// a captured surface: about 2,000 bricks of 40 to 300 bytes.
inline FramePayload frame_payload(uint32_t seed = 1) {
    constexpr uint32_t kSide = 32;
    std::mt19937 rng(seed);
    std::normal_distribution<double> brickLength(120.0, 55.0);
    FramePayload frame;
    std::vector<uint32_t> words(kSide * kSide * kSide / 32, 0);
    uint32_t occupied = 0;
    for (uint32_t z = 0; z < kSide; z++) {
        for (uint32_t y = 0; y < kSide; y++) {
            for (uint32_t x = 0; x < kSide; x++) {
                const double dx = x - 15.5, dy = (y - 15.5) * 0.8, dz = z - 15.5;
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (std::fabs(r - 12.0) > 0.6 + (rng() % 100) / 250.0)
                    continue;
                const uint32_t cell = x + kSide * (y + kSide * z);
                words[cell / 32] |= 1u << (cell % 32);
                occupied++;
            }
        }
    }
    for (uint32_t w : words) {
        for (int i = 0; i < 4; i++)
            frame.bitmap.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    for (uint32_t b = 0; b < occupied; b++) {
        const auto length = static_cast<uint32_t>(std::clamp(brickLength(rng), 40.0, 300.0));
        const uint32_t handle = 0x8000u | append_brick(frame.bricks, length, rng);
        frame.handles.push_back(static_cast<uint8_t>(handle));
        frame.handles.push_back(static_cast<uint8_t>(handle >> 8));
    }
    return frame;
}

// `size` bytes from a geometric distribution: small values dominate, about
// four bits of order-0 entropy per byte.
inline Bytes skewed_bytes(uint64_t size, uint32_t seed = 2) {
    std::mt19937 rng(seed);
    std::geometric_distribution<int> dist(0.15);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<uint8_t>(std::min(dist(rng), 255));
    return out;
}

// Order-0 entropy of `data` in bytes.
inline double entropy_bytes(const Bytes& data) {
    uint64_t counts[256] = {};
    for (uint8_t b : data)
        counts[b]++;
    double bits = 0;
    for (uint64_t c : counts) {
        if (c != 0)
            bits -= double(c) * std::log2(double(c) / double(data.size()));
    }
    return bits / 8;
}

}  // namespace bench_payloads
