#include <gtest/gtest.h>

#include "entropy/range_coder_model.hpp"
#include "entropy/range_coder_support.hpp"
#include "entropy/reference_range_coder.hpp"

using namespace rc_test;
namespace rc = zova::rc;

namespace {

uint32_t sum_of(const rc::Model& m) {
    uint32_t sum = 0;
    for (uint16_t f : m.freq)
        sum += f;
    return sum;
}

// A payload of `length` bytes: symbol 7 everywhere except one byte each of
// the symbols listed as rare.
Bytes payload_with_rare(uint64_t length, const std::vector<uint8_t>& rare) {
    Bytes data(length, 7);
    for (size_t i = 0; i < rare.size(); i++)
        data[i * 977 % length] = rare[i];
    return data;
}

}  // namespace

// The divisor d steps at every multiple of 65535 and rare bytes keep 1.
TEST(RangeCoderModel, ScalesCountsByTheLengthStep) {
    struct Case {
        uint64_t length;
        uint16_t common;  // expected frequency of the common byte
    };
    const Case cases[] = {
        {1, 0},                // only the rare byte
        {65534, 65533},        // d = 1: frequencies are the counts
        {65535, 65534 / 2},    // d = 2
        {131068, 131067 / 2},  // d = 2, the sum is exactly 65535
        {131070, 131069 / 3},  // d = 3
        {200000, 199999 / 4},  // d = 4, the rare byte still gets 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes data = payload_with_rare(c.length, {9});
        const Bytes stream = encode(data);
        EXPECT_EQ(freq_of(stream, 7), c.common);
        EXPECT_EQ(freq_of(stream, 9), 1);
        EXPECT_EQ(freq_of(stream, 256), 1);
        EXPECT_EQ(freq_of(stream, 8), 0);
        EXPECT_EQ(decode(stream).bytes, data);
    }
}

// Whenever the plain scaling fits in 65535 it is kept exactly.
TEST(RangeCoderModel, KeepsThePlainScalingWhenItFits) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 60; trial++) {
        const size_t length = 1 + rng() % 300000;
        const double spread = (rng() % 1000) / 1000.0;
        const Bytes data = trial % 4 == 0 ? uniform(length, trial) : skewed(length, spread, trial);
        const reference::Model plain = reference::scale(data);
        if (reference::true_total(plain) > rc::MAX_SYMBOLS)
            continue;
        const Bytes stream = encode(data);
        for (int s = 0; s < 257; s++)
            ASSERT_EQ(freq_of(stream, s), plain.freq[s]) << "symbol " << s << " trial " << trial;
    }
}

// Many rare bytes raised to 1 push the plain sum past 16 bits; the stored
// table must still sum to at most 65535 with every occurring symbol kept.
TEST(RangeCoderModel, CorrectsASumAbove65535) {
    std::vector<uint8_t> all_rare;
    for (int s = 0; s < 256; s++) {
        if (s != 7)
            all_rare.push_back(static_cast<uint8_t>(s));
    }
    struct Case {
        const char* name;
        uint64_t length;
        std::vector<uint8_t> rare;
        uint16_t common;  // expected frequency of the common byte after correction
    };
    const Case cases[] = {
        // 65533 + 1 + 1 + EOF wraps the 16-bit total to exactly 0.
        {"two rare bytes below 2 x 65535", 131069, {1, 2}, 65532},
        {"255 rare bytes, d = 3", 3 * 65535 - 1, all_rare, 65535 - 256},
        {"255 rare bytes, d = 40", 40 * 65535 - 1, all_rare, 65535 - 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = payload_with_rare(c.length, c.rare);
        ASSERT_GT(reference::true_total(reference::scale(data)), rc::MAX_SYMBOLS);

        const Bytes stream = encode(data);
        reference::Model stored;
        for (int s = 0; s < 257; s++)
            stored.freq[s] = freq_of(stream, s);
        reference::finish(stored);
        EXPECT_EQ(reference::true_total(stored), rc::MAX_SYMBOLS);
        EXPECT_EQ(stored.freq[7], c.common);
        for (uint8_t s : c.rare)
            EXPECT_EQ(stored.freq[s], 1) << int(s);
        EXPECT_EQ(stored.freq[256], 1);

        EXPECT_EQ(stream, reference::encode_stream(stored, data));
        EXPECT_EQ(decode(stream).bytes, data);
    }
}

// The excess is taken from the largest frequency first, so two equally large
// symbols share it; the result sums to exactly 65535.
TEST(RangeCoderModel, CorrectionSharesTheExcessAmongTheLargest) {
    uint64_t counts[256] = {};
    counts[3] = counts[4] = 65434;
    for (int s = 10; s < 210; s++)
        counts[s] = 1;
    // d = 2: 32717 + 32717 + 200 rare + EOF is 100 too many.
    rc::Model m;
    rc::scale_counts(counts, 2 * 65434 + 200, &m);
    EXPECT_EQ(sum_of(m), rc::MAX_SYMBOLS);
    EXPECT_EQ(m.total, rc::MAX_SYMBOLS);
    EXPECT_TRUE(m.monotone);
    EXPECT_EQ(m.freq[3], 32667);
    EXPECT_EQ(m.freq[4], 32667);
    EXPECT_EQ(m.freq[10], 1);
    EXPECT_EQ(m.freq[256], 1);
}

// range / total by the reciprocal is exact for every total and the ranges
// around each multiple of it.
TEST(RangeCoderModel, ReciprocalDivisionIsExact) {
    rc::Model m{};
    for (uint32_t total = 1; total <= rc::MAX_SYMBOLS; total++) {
        m.freq[0] = static_cast<uint16_t>(total);
        rc::finish_model(&m);
        const uint32_t top = 0xFFFFFFFFu / total;
        const uint32_t ranges[] = {
            0x10000u,        0xFFFFFFFFu,       0xFFFFFFFEu,           top * total,
            top * total - 1, (top / 2) * total, (top / 2) * total - 1, 0x10000u + total - 1,
            0x80000000u};
        for (uint32_t range : ranges)
            ASSERT_EQ(rc::divide_by_total(m, range), range / total)
                << "range " << range << " total " << total;
    }
}
