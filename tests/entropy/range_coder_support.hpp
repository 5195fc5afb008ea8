// Helpers shared by the range coder tests: owned writers, payload shapes and
// one-call encode/decode wrappers.
#pragma once

#include <gtest/gtest.h>
#include <zova/range_coder.h>

#include <cstdint>
#include <random>
#include <vector>

namespace rc_test {

using Bytes = std::vector<uint8_t>;

// Owns its buffer writer for its whole lifetime. Copying is deleted because two copies would
// destroy the same buffer.
struct Writer {
    ZOVAbufferWriter w{};
    Writer() { EXPECT_EQ(zova_buffer_writer_create(&w, 0), ZOVA_SUCCESS); }
    ~Writer() { zova_buffer_writer_destroy(&w); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    Bytes bytes() const { return Bytes(w.buf, w.buf + w.len); }
};

// Bytes drawn from a geometric-like distribution: small values dominate the
// way run lengths and palette indices do. `spread` near 0 gives one value.
inline Bytes skewed(size_t n, double spread, uint32_t seed) {
    std::mt19937 rng(seed);
    // The chance of a 0 is 1 - spread, so spread must stay below 1. With 0.6, about 40% of the
    // bytes are 0 and 24% are 1.
    std::geometric_distribution<int> dist(1.0 - spread);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(std::min(dist(rng), 255));
    return out;
}

inline Bytes uniform(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

inline Bytes encode(const Bytes& data) {
    Writer out;
    const ZOVAerror status = zova_rc_encode(data.size(), data.data(), &out.w);
    EXPECT_EQ(status, ZOVA_SUCCESS);
    return out.bytes();
}

// Encodes data cut into pieces of the given sizes (which must add up to it).
inline Bytes encode_pieces(const Bytes& data, const std::vector<uint64_t>& sizes) {
    // The pieces point into data and are not copied, so data must stay unchanged until the encoder
    // returns.
    std::vector<const uint8_t*> bufs;
    uint64_t at = 0;
    for (uint64_t s : sizes) {
        bufs.push_back(data.data() + at);
        at += s;
    }
    EXPECT_EQ(at, data.size());
    Writer out;
    EXPECT_EQ(zova_rc_encode_multi(static_cast<uint32_t>(sizes.size()), sizes.data(), bufs.data(),
                                   &out.w),
              ZOVA_SUCCESS);
    return out.bytes();
}

struct Decoded {
    ZOVAerror status;
    Bytes bytes;
};

// A size below stream.size() presents a truncated stream without copying it. The bytes written
// before a failure are returned along with the status.
inline Decoded decode(const Bytes& stream, uint64_t size) {
    Writer out;
    const ZOVAerror status = zova_rc_decode(size, stream.data(), &out.w);
    return {status, out.bytes()};
}

inline Decoded decode(const Bytes& stream) {
    return decode(stream, stream.size());
}

// Reads from the highest byte down, so the byte at `at` ends up lowest: 34 12 in hex gives 0x1234.
inline uint64_t get_le(const Bytes& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | b[at + i];
    return v;
}

inline void set_le(Bytes& b, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The count follows 257 frequencies of two bytes each, which fill bytes 0 to 513.
inline uint32_t group_count(const Bytes& s) {
    return static_cast<uint32_t>(get_le(s, 514, 4));
}
// Entries start after the 4-byte count and hold an 8-byte offset and an 8-byte decoded length, so
// entry 2 is at 550.
inline size_t entry_at(uint32_t g) {
    return 518 + 16 * size_t{g};
}
inline uint64_t group_offset(const Bytes& s, uint32_t g) {
    return get_le(s, entry_at(g), 8);
}
inline uint64_t group_length(const Bytes& s, uint32_t g) {
    return get_le(s, entry_at(g) + 8, 8);
}
// Symbol 256, the end symbol, is valid here and sits at byte 512.
inline uint16_t freq_of(const Bytes& s, int symbol) {
    return static_cast<uint16_t>(get_le(s, 2 * size_t(symbol), 2));
}

}  // namespace rc_test
