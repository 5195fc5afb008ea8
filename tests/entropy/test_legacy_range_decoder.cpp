// The version 1.0 range decoder against the test writer's encoder, its
// checks in their order, and the refusals of tables that cannot end.
#include <gtest/gtest.h>
#include <zova/range_coder.h>

#include <random>
#include <string>

#include "support/legacy_writer.hpp"
#include "support/log_capture.hpp"

using zova_legacy::Bytes;
using zova_test::error_line;
using zova_test::output_of;

namespace {

struct Decoded {
    ZOVAerror status;
    Bytes bytes;
    std::string log;
};

Decoded decode(const Bytes& stream, uint64_t maxLen = UINT64_MAX) {
    ZOVAbufferWriter out;
    EXPECT_EQ(zova_buffer_writer_create(&out, 0), ZOVA_SUCCESS);
    Decoded d{};
    d.log = output_of([&] {
        d.status = maxLen == UINT64_MAX
                       ? zova_rc_legacy_decode(stream.size(), stream.data(), &out)
                       : zova_rc_legacy_decode_bounded(stream.size(), stream.data(), maxLen, &out);
    });
    d.bytes.assign(out.buf, out.buf + out.len);
    zova_buffer_writer_destroy(&out);
    return d;
}

// A stream of the given frequencies (index 256 is the end symbol) and coded bytes.
Bytes stream(const std::vector<std::pair<int, uint32_t>>& freqs, const Bytes& coded,
             uint64_t codedLength) {
    Bytes out(4 * 257, 0);
    for (const auto& [s, f] : freqs)
        std::memcpy(out.data() + 4 * s, &f, 4);
    zova_legacy::append(out, codedLength);
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(LegacyRangeDecoder, RoundTripsTheWritersStreams) {
    std::mt19937 rng(7);
    Bytes skewed(100000), uniform(5000), allValues(256 * 3);
    for (auto& b : skewed)
        b = rng() % 100 < 97 ? 0 : static_cast<uint8_t>(rng());
    for (auto& b : uniform)
        b = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < allValues.size(); i++)
        allValues[i] = static_cast<uint8_t>(i);
    const Bytes cases[] = {{},
                           {42},
                           text("the quick brown fox jumps over the lazy dog"),
                           allValues,
                           uniform,
                           skewed,
                           Bytes(70000, 0xFF)};
    for (const Bytes& input : cases) {
        const Decoded d = decode(zova_legacy::rc_encode(input));
        EXPECT_EQ(d.status, ZOVA_SUCCESS) << input.size();
        EXPECT_EQ(d.bytes, input) << input.size();
        EXPECT_EQ(d.log, "");
    }
}

TEST(LegacyRangeDecoder, LargeTotalsAndExtremeFrequencies) {
    // A total just below 2^24 with a symbol of frequency 1 beside a huge one:
    // the narrowest ranges the 40-bit state must carry.
    std::vector<uint32_t> freq(257, 0);
    freq['a'] = ZOVA_RC_LEGACY_MAX_SYMBOLS - 3;
    freq['b'] = 1;
    freq[256] = 1;
    Bytes input(3000, 'a');
    for (size_t i = 0; i < input.size(); i += 97)
        input[i] = 'b';
    const Decoded d = decode(zova_legacy::rc_encode_with(input.data(), input.size(), freq));
    EXPECT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(d.bytes, input);
}

TEST(LegacyRangeDecoder, ChecksInOrder) {
    const Bytes valid = zova_legacy::rc_encode(text("abc"));
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    Bytes tooLarge = stream({{0, ZOVA_RC_LEGACY_MAX_SYMBOLS - 1}, {256, 1}}, {}, 0);
    Bytes wraps = stream({{0, 0xFFFFFFFFu}, {1, 2}, {256, 1}}, {}, 0);
    const Case cases[] = {
        {"1027 bytes", Bytes(1027, 0), "in buffer not large enough to hold frequency data"},
        {"1028 bytes", Bytes(1028, 0),
         "in buffer not large enough to hold neccesary metadata for decoding"},
        {"1035 bytes", Bytes(valid.begin(), valid.begin() + 1035),
         "in buffer not large enough to hold neccesary metadata for decoding"},
        {"total 2^24 reported first", Bytes(tooLarge.begin(), tooLarge.begin() + 1030),
         "data is too large to decode, must have size less than ZOVA_RC_MAX_SYMBOLS"},
        {"sums wrap", wraps, "invalid legacy frequency table - running sums wrap"},
        {"coded length past the end", Bytes(valid.begin(), valid.end() - 1),
         "in buffer not large enough to hold all encoded data"},
        {"total 0", stream({}, {}, 0), "invalid legacy frequency table - total is 0"},
        {"end symbol never occurs", stream({{'x', 5}}, {}, 0),
         "invalid legacy frequency table - end symbol has frequency 0"},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.bytes);
        EXPECT_EQ(d.status, ZOVA_ERROR_INVALID_INPUT) << c.name;
        EXPECT_EQ(d.log, error_line(c.message)) << c.name;
        EXPECT_TRUE(d.bytes.empty()) << c.name;
    }
    // One below 2^24 passes the table checks; the zero code then decodes
    // symbol 0 for ever, which only the bound stops.
    const Decoded below =
        decode(stream({{0, ZOVA_RC_LEGACY_MAX_SYMBOLS - 2}, {256, 1}}, {}, 0), 50);
    EXPECT_EQ(below.status, ZOVA_ERROR_INVALID_INPUT);
    EXPECT_EQ(below.log, error_line("trying to write past end of decompressed buffer"));
    EXPECT_EQ(below.bytes, Bytes(50, 0));
}

TEST(LegacyRangeDecoder, EndSymbolStopsAndTrailingBytesAreIgnored) {
    // L = 0: the code is all zero, and a table whose only symbol is the end
    // symbol decodes to nothing.
    const Decoded empty = decode(stream({{256, 5}}, {}, 0));
    EXPECT_EQ(empty.status, ZOVA_SUCCESS);
    EXPECT_TRUE(empty.bytes.empty());

    // Coded bytes after the end symbol, counted in L, and bytes after L.
    Bytes s = zova_legacy::rc_encode(text("abcabc"));
    uint64_t length;
    std::memcpy(&length, s.data() + 1028, 8);
    length += 40;
    std::memcpy(s.data() + 1028, &length, 8);
    s.insert(s.end(), 60, 0xA5);
    const Decoded d = decode(s);
    EXPECT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(d.bytes, text("abcabc"));
}

TEST(LegacyRangeDecoder, DamagedStreamsStayWithinTheBound) {
    std::mt19937 rng(3);
    Bytes input(4000);
    for (auto& b : input)
        b = static_cast<uint8_t>(rng() % 23);
    const Bytes clean = zova_legacy::rc_encode(input);
    for (int trial = 0; trial < 300; trial++) {
        Bytes s = clean;
        // Flip a byte of the table, the length or the coded bytes.
        const size_t at = trial % 3 == 0 ? rng() % 1036 : 1036 + rng() % (s.size() - 1036);
        s[at] ^= static_cast<uint8_t>(1 + rng() % 255);
        const Decoded d = decode(s, 2 * input.size());
        EXPECT_LE(d.bytes.size(), 2 * input.size());
        if (d.status == ZOVA_SUCCESS)
            continue;
        EXPECT_EQ(d.status, ZOVA_ERROR_INVALID_INPUT);
    }
}

}  // namespace
