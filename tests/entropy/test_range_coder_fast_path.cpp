#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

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

// Sorted lines of a log, so that lanes may report in any order.
std::vector<std::string> sorted_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lookup-table decoder (and its search fallback for wrapped tables),
// decoding one to nine groups side by side, gives the plain decoder's result
// for every group, on any table and any coded bytes.
TEST(RangeCoderFastPath, DecodeGroupsMatchThePlainDecoder) {
    auto tables = std::make_unique<rc::DecodeTables>();
    std::mt19937 rng(51);
    int outcomes[5] = {};
    for (int trial = 0; trial < 1500; trial++) {
        // Every sixth trial decodes real groups, with their length or one off.
        const bool real = trial % 6 == 5;
        const Bytes sample = skewed(1 + rng() % 300, (rng() % 100) / 100.0, rng());
        const reference::Model m = real ? reference::scale(sample) : random_table(rng, trial % 5);
        std::memcpy(tables->model.freq, m.freq, sizeof(m.freq));
        rc::build_decode_tables(tables.get());
        ASSERT_EQ(tables->model.monotone, reference::true_total(m) <= 65535);

        const uint32_t count = 1 + rng() % 9;
        std::vector<Bytes> coded(count);
        std::vector<Bytes> got(count);
        std::vector<Bytes> want(count);
        std::vector<rc::DecodeJob> jobs(count);
        std::vector<reference::Result> results(count);
        std::vector<std::string> expectedLines;
        for (uint32_t g = 0; g < count; g++) {
            // Real groups draw their bytes from the sample's symbols.
            Bytes data(1 + rng() % 300);
            for (auto& b : data)
                b = sample[rng() % sample.size()];
            coded[g] = real ? reference::encode_group(m, data.data(), data.size())
                            : uniform(rng() % 64, rng());
            const uint64_t outLength = real ? data.size() + rng() % 3 - 1 : rng() % 300;
            results[g] =
                reference::decode_group(m, coded[g].data(), coded[g].size(), outLength, want[g]);
            outcomes[static_cast<int>(results[g])]++;
            if (results[g] != reference::Result::ok)
                expectedLines.push_back(zova_test::error_line(expected_message(results[g])));
            got[g].assign(outLength, 0);
            jobs[g] = {coded[g].data(), coded[g].size(), got[g].data(), outLength};
        }
        std::sort(expectedLines.begin(), expectedLines.end());

        std::vector<ZOVAerror> statuses(count);
        const std::string log = zova_test::output_of(
            [&] { rc::decode_groups(*tables, jobs.data(), count, statuses.data()); });
        SCOPED_TRACE(trial);
        for (uint32_t g = 0; g < count; g++) {
            ASSERT_EQ(statuses[g], expected_status(results[g])) << "group " << g;
            if (results[g] == reference::Result::ok) {
                ASSERT_EQ(got[g], want[g]) << "group " << g;
            }
        }
        ASSERT_EQ(sorted_lines(log), expectedLines);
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
