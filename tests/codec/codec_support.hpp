// Helpers for the brick codec tests: packed voxels, frames, and encode or
// decode calls on plain byte vectors.
#pragma once

#include <gtest/gtest.h>
#include <zova/codec.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/log_capture.hpp"

namespace codec_test {

using Bytes = std::vector<uint8_t>;

inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0xFF) {
    return r << 24 | g << 16 | b << 8 | a;
}

inline uint32_t idx(uint32_t x, uint32_t y, uint32_t z) {
    return x + 8 * y + 64 * z;
}

inline ZOVAbrick empty_brick() {
    ZOVAbrick b;
    std::memset(&b, 0, sizeof(b));
    return b;
}

// What a decoder gives back for a voxel of a non-lossless codec input.
inline uint32_t decoded(uint32_t v) {
    return (v & 0xFF) != 0 ? (v | 0xFF) : 0;
}

class Writer {
  public:
    Writer() { EXPECT_EQ(zova_buffer_writer_create(&w, 0), ZOVA_SUCCESS); }
    ~Writer() { zova_buffer_writer_destroy(&w); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    Bytes bytes() const { return Bytes(w.buf, w.buf + w.len); }
    ZOVAbufferWriter w;
};

inline Bytes encode_intra(const ZOVAbrick& b, uint8_t maxCentroids, float cutoff) {
    Writer w;
    EXPECT_EQ(zova_brick_encode_intra(&b, &w.w, maxCentroids, cutoff), ZOVA_SUCCESS);
    return w.bytes();
}

inline Bytes encode_lossless(const ZOVAbrick& b) {
    Writer w;
    EXPECT_EQ(zova_brick_encode_lossless(&b, &w.w), ZOVA_SUCCESS);
    return w.bytes();
}

struct Decoded {
    ZOVAerror status;
    ZOVAbrick brick;
    uint64_t consumed;
    std::string log;
};

// Decodes from a heap copy of exactly `bytes.size()` bytes, so that a read
// past the end is visible to the address sanitizer.
template <class F>
Decoded decode_with(const Bytes& bytes, F&& decode) {
    Decoded d{};
    std::memset(&d.brick, 0xAB, sizeof(d.brick));  // the decoder must write every voxel
    auto* copy = new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)];
    if (!bytes.empty())
        std::memcpy(copy, bytes.data(), bytes.size());
    ZOVAbufferReader r;
    zova_buffer_reader_create(&r, copy, bytes.size());
    d.log = zova_test::output_of([&] { d.status = decode(&r, &d.brick); });
    d.consumed = r.readPos;
    delete[] copy;
    return d;
}

inline Decoded decode_intra(const Bytes& bytes) {
    return decode_with(
        bytes, [](ZOVAbufferReader* r, ZOVAbrick* b) { return zova_brick_decode_intra(r, b); });
}

inline Decoded decode_lossless(const Bytes& bytes) {
    return decode_with(
        bytes, [](ZOVAbufferReader* r, ZOVAbrick* b) { return zova_brick_decode_lossless(r, b); });
}

inline Decoded decode_predictive(const Bytes& bytes, uint32_t bx, uint32_t by, uint32_t bz,
                                 const ZOVAframe* prev) {
    return decode_with(bytes, [&](ZOVAbufferReader* r, ZOVAbrick* b) {
        return zova_brick_decode_predictive(r, b, bx, by, bz, prev);
    });
}

struct Frame {
    ZOVAframe f{};
    Frame(uint32_t w, uint32_t h, uint32_t d) {
        EXPECT_EQ(zova_frame_create(&f, w, h, d), ZOVA_SUCCESS);
    }
    ~Frame() { zova_frame_destroy(&f); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void set(int64_t x, int64_t y, int64_t z, uint32_t v) {
        ASSERT_EQ(zova_frame_set_voxel(&f, x, y, z, v), ZOVA_SUCCESS);
    }
    // Voxel at any coordinates; outside the frame reads as empty.
    uint32_t get(int64_t x, int64_t y, int64_t z) const {
        if (x < 0 || y < 0 || z < 0 || x >= 8 * int64_t{f.width} || y >= 8 * int64_t{f.height} ||
            z >= 8 * int64_t{f.depth})
            return 0;
        uint32_t v = 0;
        zova_frame_get_voxel(&f, x, y, z, &v);
        return v;
    }
    ZOVAbrick brick(uint32_t bx, uint32_t by, uint32_t bz) const {
        const ZOVAbrick* b = zova_frame_get_brick(&f, bx, by, bz);
        return b != nullptr ? *b : empty_brick();
    }
};

// The source region of brick (bx, by, bz) moved by m, voxel by voxel:
// `prediction` gets each source voxel if filled, else 0, and `list` every
// filled source voxel, source brick by source brick in z, y, x order and in
// each likewise.
template <class Vector>
void plain_gather(const Frame& prev, uint32_t bx, uint32_t by, uint32_t bz, Vector m,
                  uint32_t* prediction, std::vector<uint32_t>* list) {
    const int64_t ox = 8 * int64_t{bx} + m.x, oy = 8 * int64_t{by} + m.y,
                  oz = 8 * int64_t{bz} + m.z;
    for (uint32_t z = 0; z < 8; z++)
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++) {
                const uint32_t s = prev.get(ox + x, oy + y, oz + z);
                prediction[idx(x, y, z)] = (s & 0xFF) != 0 ? s : 0;
            }
    list->clear();
    auto floor8 = [](int64_t v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); };
    for (int64_t sz = floor8(oz); sz <= floor8(oz + 7); sz++)
        for (int64_t sy = floor8(oy); sy <= floor8(oy + 7); sy++)
            for (int64_t sx = floor8(ox); sx <= floor8(ox + 7); sx++)
                for (int64_t z = 8 * sz; z < 8 * sz + 8; z++)
                    for (int64_t y = 8 * sy; y < 8 * sy + 8; y++)
                        for (int64_t x = 8 * sx; x < 8 * sx + 8; x++) {
                            if (x < ox || x >= ox + 8 || y < oy || y >= oy + 8 || z < oz ||
                                z >= oz + 8)
                                continue;
                            const uint32_t s = prev.get(x, y, z);
                            if ((s & 0xFF) != 0)
                                list->push_back(s);
                        }
}

// A random colour with only `levels` values per channel, so bricks repeat colours.
inline uint32_t random_colour(std::mt19937& rng, uint32_t levels = 256) {
    std::uniform_int_distribution<uint32_t> level(0, levels - 1);
    const uint32_t step = levels > 1 ? 255 / (levels - 1) : 0;
    return rgba(level(rng) * step, level(rng) * step, level(rng) * step);
}

// Fills `cur` with `prev` moved by (mx, my, mz) and a few voxels added,
// removed or recoloured. With `opaque`, carried voxels get alpha 255 and empty
// ones lose their colour bits, as in an encoder's reconstruction.
inline void move_and_disturb(const Frame& prev, Frame& cur, int64_t mx, int64_t my, int64_t mz,
                             std::mt19937& rng, bool opaque) {
    for (int64_t z = 0; z < 24; z++)
        for (int64_t y = 0; y < 24; y++)
            for (int64_t x = 0; x < 24; x++) {
                uint32_t v = prev.get(x - mx, y - my, z - mz);
                if (opaque)
                    v = (v & 0xFF) != 0 ? v | 0xFF : 0;
                const uint32_t r = rng() % 20;
                if (r == 0)
                    v = random_colour(rng, 6);
                else if (r == 1)
                    v = 0;
                else if (r == 2 && v != 0)
                    v = (v + 0x05030100u) | 0xFF;
                if (v != 0)
                    cur.set(x, y, z, v);
            }
}

}  // namespace codec_test
