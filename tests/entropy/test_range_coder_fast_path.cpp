#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "entropy/range_coder_group.hpp"
#include "entropy/range_coder_support.hpp"
#include "entropy/reference_range_coder.hpp"
#include "support/log_capture.hpp"

using namespace rc_test;
namespace rc = zova::rc;

namespace {

ZOVAerror expected_status(reference::Result r) {
    return r == reference::Result::ok ? ZOVA_SUCCESS : ZOVA_ERROR_INVALID_INPUT;
}

const char* expected_message(reference::Result r) {
    switch (r) {
        case reference::Result::ok:
            return "";
        case reference::Result::total_zero:
            return "invalid frequency table: total is 0";
        case reference::Result::zero_range:
            return "invalid frequency table: decoded a symbol of frequency 0";
        case reference::Result::early_eof:
            return "not enough data decoded";
        case reference::Result::overrun:
            return "trying to write past end of decompressed buffer";
    }
    return "?";
}

// A frequency table of one of several shapes, some of them damaged.
reference::Model random_table(std::mt19937& rng, int shape) {
    reference::Model m;
    switch (shape) {
        case 0:  // sparse and small
            for (int i = 0; i < 5; i++)
                m.freq[rng() % 257] = static_cast<uint16_t>(1 + rng() % 40);
            break;
        case 1:  // dense, sum near the 16-bit limit
            for (auto& f : m.freq)
                f = static_cast<uint16_t>(rng() % 255);
            break;
        case 2:  // sums that wrap: the cumulative table is not monotone
            for (int i = 0; i < 8; i++)
                m.freq[rng() % 257] = static_cast<uint16_t>(rng());
            break;
        case 3:  // one dominant symbol, EOF possibly 0
            m.freq[rng() % 256] = static_cast<uint16_t>(60000 + rng() % 5535);
            m.freq[256] = static_cast<uint16_t>(rng() % 2);
            m.freq[rng() % 256] += 1;
            break;
        default:  // sums to 65536: the total wraps to 0
            m.freq[rng() % 128] = 40000;
            m.freq[128 + rng() % 128] = 25536;
            break;
    }
    reference::finish(m);
    return m;
}

}  // namespace

// The lookup-table decoder (and its search fallback for wrapped tables) gives
// the plain decoder's result on any table and any coded bytes.
TEST(RangeCoderFastPath, DecodeGroupMatchesThePlainDecoder) {
    auto tables = std::make_unique<rc::DecodeTables>();
    std::mt19937 rng(51);
    int outcomes[5] = {};
    for (int trial = 0; trial < 4000; trial++) {
        // Every sixth trial decodes a real group, with its length or one off.
        const bool real = trial % 6 == 5;
        const Bytes data = skewed(1 + rng() % 300, (rng() % 100) / 100.0, rng());
        const reference::Model m = real ? reference::scale(data) : random_table(rng, trial % 5);
        std::memcpy(tables->model.freq, m.freq, sizeof(m.freq));
        rc::build_decode_tables(tables.get());
        ASSERT_EQ(tables->model.monotone, reference::true_total(m) <= 65535);

        const Bytes coded = real ? reference::encode_group(m, data.data(), data.size())
                                 : uniform(rng() % 64, rng());
        const uint64_t outLength = real ? data.size() + rng() % 3 - 1 : rng() % 300;
        std::vector<uint8_t> want;
        const reference::Result r =
            reference::decode_group(m, coded.data(), coded.size(), outLength, want);
        outcomes[static_cast<int>(r)]++;

        Bytes got(outLength, 0);
        ZOVAerror status = ZOVA_SUCCESS;
        const std::string log = zova_test::output_of([&] {
            status = rc::decode_group(*tables, coded.data(), coded.size(), got.data(), outLength);
        });
        SCOPED_TRACE(trial);
        ASSERT_EQ(status, expected_status(r));
        if (r == reference::Result::ok)
            ASSERT_EQ(got, want);
        else
            ASSERT_EQ(log, zova_test::error_line(expected_message(r)));
    }
    // The trials reached every outcome, so each was compared.
    for (int count : outcomes)
        EXPECT_GT(count, 0);
}

// On valid streams the fast decoder reproduces each group exactly, also for
// models with a sum of exactly 65535 and a total of 1 byte plus EOF.
TEST(RangeCoderFastPath, DecodeGroupRoundTripsEncodeGroup) {
    auto tables = std::make_unique<rc::DecodeTables>();
    std::mt19937 rng(52);
    for (int trial = 0; trial < 200; trial++) {
        const Bytes data = trial % 3 == 0
                               ? uniform(1 + rng() % 4000, rng())
                               : skewed(1 + rng() % 4000, (rng() % 1000) / 1000.0, rng());
        uint64_t counts[256] = {};
        for (uint8_t b : data)
            counts[b]++;
        rc::scale_counts(counts, data.size(), &tables->model);
        const uint8_t* bufs[] = {data.data()};
        const uint64_t sizes[] = {data.size()};
        const rc::Input input{1, sizes, bufs};
        Writer coded;
        ASSERT_EQ(rc::encode_group(tables->model, input, 0, data.size(), &coded.w), ZOVA_SUCCESS);

        reference::Model m;
        std::memcpy(m.freq, tables->model.freq, sizeof(m.freq));
        reference::finish(m);
        ASSERT_EQ(coded.bytes(), reference::encode_group(m, data.data(), data.size()));

        rc::build_decode_tables(tables.get());
        Bytes out(data.size());
        ASSERT_EQ(rc::decode_group(*tables, coded.w.buf, coded.w.len, out.data(), out.size()),
                  ZOVA_SUCCESS);
        ASSERT_EQ(out, data);
    }
}
