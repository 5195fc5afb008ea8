#include <gtest/gtest.h>

#include <numeric>

#include "entropy/range_coder_support.hpp"
#include "entropy/reference_range_coder.hpp"

using namespace rc_test;

namespace {

Bytes reference_stream(const Bytes& data) {
    return reference::encode_stream(reference::scale(data), data);
}

}  // namespace

// One byte, worked by hand: freq 'A' = 1, EOF = 1, total 2. 'A' leaves
// low 0, range 0x7FFFFFFF; EOF adds r = 0x3FFFFFFF to low; nothing is
// shifted out, so the group is the four bytes of low.
TEST(RangeCoderStream, OneByteWorkedByHand) {
    Bytes expected(514, 0);
    expected[2 * 'A'] = 1;
    expected[2 * 256] = 1;
    const uint8_t rest[] = {1,    0,    0,    0,                                        // G
                            22,   2,    0,    0,   0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,  // 534, 1
                            0x3F, 0xFF, 0xFF, 0xFF};
    expected.insert(expected.end(), std::begin(rest), std::end(rest));
    EXPECT_EQ(encode(Bytes{'A'}), expected);
    EXPECT_EQ(decode(expected).bytes, Bytes{'A'});
}

TEST(RangeCoderStream, NoBuffersGiveTheEmptyStream) {
    Writer out;
    ASSERT_EQ(zova_rc_encode_multi(0, nullptr, nullptr, &out.w), ZOVA_SUCCESS);
    Bytes expected(518, 0);
    expected[512] = 1;  // EOF
    EXPECT_EQ(out.bytes(), expected);
    const Decoded d = decode(expected);
    EXPECT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_TRUE(d.bytes.empty());
}

// Groups of 2048 bytes, the last holding the rest; the table points at the
// coded groups back to back, and every byte matches the plain coder.
TEST(RangeCoderStream, GroupTableAndBytesMatchThePlainCoder) {
    const size_t sizes[] = {1, 2047, 2048, 2049, 4096, 10000, 65534, 65535, 65536, 200000};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        Bytes data = skewed(n, 0.7, static_cast<uint32_t>(n));
        if (n == 200000)
            data[123456] = 255;  // occurs once, keeps frequency 1
        const Bytes stream = encode(data);
        ASSERT_EQ(stream, reference_stream(data));

        const uint32_t groups = group_count(stream);
        ASSERT_EQ(groups, (n + 2047) / 2048);
        uint64_t expectedOffset = 518 + 16 * uint64_t{groups};
        for (uint32_t g = 0; g < groups; g++) {
            EXPECT_EQ(group_offset(stream, g), expectedOffset);
            EXPECT_EQ(group_length(stream, g), std::min<size_t>(2048, n - 2048 * size_t{g}));
            const uint64_t end = g + 1 < groups ? group_offset(stream, g + 1) : stream.size();
            ASSERT_GT(end, expectedOffset + 3);  // at least the flush of low
            expectedOffset = end;
        }
        const Decoded d = decode(stream);
        EXPECT_EQ(d.status, ZOVA_SUCCESS);
        EXPECT_EQ(d.bytes, data);
    }
}

// Round trips of payload shapes that stress the coder: a single value (the
// range barely shrinks), all values (every frequency 1 or flat), uniform
// noise (no compression) and a spread of skews.
TEST(RangeCoderStream, RoundTripsPayloadShapes) {
    struct Shape {
        const char* name;
        Bytes data;
    };
    Bytes ramp(70000);
    std::iota(ramp.begin(), ramp.end(), 0);
    const Shape shapes[] = {
        {"one value", Bytes(100000, 42)},
        {"one value then another",
         [] {
             Bytes b(6000, 0);
             b.back() = 255;
             return b;
         }()},
        {"ramp of all values", ramp},
        {"uniform", uniform(50000, 1)},
        {"light skew", skewed(30000, 0.95, 2)},
        {"heavy skew", skewed(30000, 0.05, 3)},
        {"extreme skew", skewed(300000, 0.0005, 4)},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Bytes stream = encode(shape.data);
        EXPECT_EQ(stream, reference_stream(shape.data));
        const Decoded d = decode(stream);
        EXPECT_EQ(d.status, ZOVA_SUCCESS);
        EXPECT_EQ(d.bytes, shape.data);
    }
}

// Groups are cut from the concatenation: any split into buffers gives the
// stream of the whole, and groups span buffer boundaries.
TEST(RangeCoderStream, BuffersAreCodedAsTheirConcatenation) {
    const Bytes data = skewed(4000, 0.6, 11);
    const Bytes whole = encode(data);
    const Bytes split = encode_pieces(data, {1000, 3000});
    EXPECT_EQ(split, whole);
    // Group 0 is the first buffer and the first 1,048 bytes of the second.
    ASSERT_EQ(group_count(split), 2u);
    EXPECT_EQ(group_length(split, 0), 2048u);
    EXPECT_EQ(group_length(split, 1), 1952u);

    std::mt19937 rng(12);
    for (int trial = 0; trial < 40; trial++) {
        const Bytes payload = skewed(1 + rng() % 20000, (rng() % 100) / 100.0, rng());
        std::vector<uint64_t> sizes;
        for (uint64_t left = payload.size(); left != 0;) {
            // Mostly tiny pieces on some trials, group-sized ones on others.
            const uint64_t piece = std::min<uint64_t>(left, 1 + rng() % (trial % 2 ? 7 : 5000));
            sizes.push_back(piece);
            left -= piece;
        }
        SCOPED_TRACE(testing::Message() << payload.size() << " bytes in " << sizes.size());
        const Bytes stream = encode_pieces(payload, sizes);
        EXPECT_EQ(stream, encode(payload));
        EXPECT_EQ(decode(stream).bytes, payload);
    }
}

// A group stops at its EOF, so a size running on over unrelated bytes (a
// frame record followed by more of the file) decodes the same.
TEST(RangeCoderStream, DecodeIgnoresBytesAfterTheStream) {
    const Bytes data = skewed(9000, 0.5, 21);
    Bytes stream = encode(data);
    const Bytes tail = uniform(3000, 22);
    stream.insert(stream.end(), tail.begin(), tail.end());
    const Decoded d = decode(stream);
    EXPECT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(d.bytes, data);
}
