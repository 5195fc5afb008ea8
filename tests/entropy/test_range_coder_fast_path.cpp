#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "entropy/range_coder_group.hpp"
#include "entropy/range_coder_support.hpp"
#include "entropy/reference_range_coder.hpp"
#include "support/cpu_levels.hpp"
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

// The lookup-table decoder (and its search fallback for wrapped tables), in
// the build of every level this processor runs, decoding one to nine groups
// side by side, gives the plain decoder's result for every group, on any
// table and any coded bytes.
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

        // Now and then more groups than the widest build takes side by side.
        const uint32_t count = trial % 4 == 3 ? 30 + rng() % 30 : 1 + rng() % 9;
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

        SCOPED_TRACE(trial);
        for (zova::CpuLevel level : zova_test::supported_levels()) {
            SCOPED_TRACE(zova::cpu_level_name(level));
            for (uint32_t g = 0; g < count; g++)
                std::fill(got[g].begin(), got[g].end(), 0);
            std::vector<ZOVAerror> statuses(count);
            const std::string log = zova_test::output_of(
                [&] { rc::decode_groups_on(level, *tables, jobs.data(), count, statuses.data()); });
            for (uint32_t g = 0; g < count; g++) {
                ASSERT_EQ(statuses[g], expected_status(results[g])) << "group " << g;
                if (results[g] == reference::Result::ok) {
                    ASSERT_EQ(got[g], want[g]) << "group " << g;
                }
            }
            ASSERT_EQ(sorted_lines(log), expectedLines);
        }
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

// Groups encoded side by side give the plain encoder's bytes for each group,
// also when their bytes cross buffer boundaries (pieces down to 1 byte) and
// when they are longer than one output block; a group that runs past the
// input fails alone.
TEST(RangeCoderFastPath, EncodeGroupsMatchThePlainEncoder) {
    std::mt19937 rng(53);
    for (int trial = 0; trial < 60; trial++) {
        const Bytes data = trial % 4 == 0
                               ? uniform(1 + rng() % 12000, rng())
                               : skewed(1 + rng() % 12000, (rng() % 1000) / 1000.0, rng());
        // Pieces of the input: tiny ones in some trials, so groups cross many.
        std::vector<uint64_t> sizes;
        std::vector<const uint8_t*> bufs;
        const uint64_t maxPiece = trial % 3 == 0 ? 3 : 1 + rng() % 5000;
        for (uint64_t at = 0; at < data.size();) {
            const uint64_t n = std::min<uint64_t>(1 + rng() % maxPiece, data.size() - at);
            sizes.push_back(n);
            bufs.push_back(data.data() + at);
            at += n;
        }
        const rc::Input input{static_cast<uint32_t>(sizes.size()), sizes.data(), bufs.data()};
        uint64_t counts[256] = {};
        rc::count_bytes(data.data(), data.size(), counts);
        rc::Model model;
        rc::scale_counts(counts, data.size(), &model);
        reference::Model m;
        std::memcpy(m.freq, model.freq, sizeof(m.freq));
        reference::finish(m);

        const uint32_t count = 1 + rng() % 11;
        std::vector<Writer> outs(count);
        std::vector<rc::EncodeJob> jobs(count);
        std::vector<bool> pastEnd(count);
        for (uint32_t g = 0; g < count; g++) {
            const uint64_t start = rng() % data.size();
            uint64_t length = std::min<uint64_t>(rng() % 6000, data.size() - start);
            pastEnd[g] = trial % 5 == 0 && g == count / 2;
            if (pastEnd[g])
                length = data.size() - start + 1 + rng() % 3;
            jobs[g] = {start, length, &outs[g].w};
        }
        std::vector<ZOVAerror> statuses(count);
        const std::string log = zova_test::output_of(
            [&] { rc::encode_groups(model, input, jobs.data(), count, statuses.data()); });
        SCOPED_TRACE(trial);
        std::string expectedLog;
        for (uint32_t g = 0; g < count; g++) {
            if (pastEnd[g]) {
                EXPECT_EQ(statuses[g], ZOVA_ERROR_INTERNAL) << "group " << g;
                expectedLog += zova_test::error_line("range coder group runs past its input");
                continue;
            }
            ASSERT_EQ(statuses[g], ZOVA_SUCCESS) << "group " << g;
            ASSERT_EQ(outs[g].bytes(),
                      reference::encode_group(m, data.data() + jobs[g].start, jobs[g].length))
                << "group " << g;
        }
        EXPECT_EQ(log, expectedLog);
    }
}

// Whole groups of 2048 bytes decoded side by side, with some coded bytes
// damaged or the decoded length off, give the plain decoder's result: the
// unchecked stretches hand over to the checked steps at every kind of end.
TEST(RangeCoderFastPath, LongGroupsMatchThePlainDecoder) {
    auto tables = std::make_unique<rc::DecodeTables>();
    std::mt19937 rng(54);
    int outcomes[5] = {};
    for (int trial = 0; trial < 40; trial++) {
        const Bytes sample = skewed(20000, (rng() % 1000) / 1000.0, rng());
        const reference::Model m = reference::scale(sample);
        std::memcpy(tables->model.freq, m.freq, sizeof(m.freq));
        rc::build_decode_tables(tables.get());

        // Now and then more groups than the widest build takes side by side.
        const uint32_t count = trial % 4 == 3 ? 30 + rng() % 30 : 1 + rng() % 9;
        std::vector<Bytes> coded(count);
        std::vector<Bytes> got(count);
        std::vector<Bytes> want(count);
        std::vector<rc::DecodeJob> jobs(count);
        std::vector<reference::Result> results(count);
        for (uint32_t g = 0; g < count; g++) {
            const uint64_t start = rng() % (sample.size() - 2048);
            const uint64_t length = rng() % 4 == 0 ? 1 + rng() % 2048 : 2048;
            coded[g] = reference::encode_group(m, sample.data() + start, length);
            uint64_t outLength = length;
            switch (rng() % 5) {
                case 0:  // damaged bytes somewhere
                    for (int i = 0; i < 3; i++)
                        coded[g][rng() % coded[g].size()] ^= static_cast<uint8_t>(1 + rng() % 255);
                    break;
                case 1:  // cut short
                    coded[g].resize(rng() % coded[g].size());
                    break;
                case 2:  // a decoded length that is off
                    outLength = length + (rng() % 2 == 0 ? 1 : -1);
                    break;
                default:
                    break;
            }
            results[g] =
                reference::decode_group(m, coded[g].data(), coded[g].size(), outLength, want[g]);
            outcomes[static_cast<int>(results[g])]++;
            got[g].assign(outLength, 0);
            jobs[g] = {coded[g].data(), coded[g].size(), got[g].data(), outLength};
        }
        SCOPED_TRACE(trial);
        for (zova::CpuLevel level : zova_test::supported_levels()) {
            SCOPED_TRACE(zova::cpu_level_name(level));
            for (uint32_t g = 0; g < count; g++)
                std::fill(got[g].begin(), got[g].end(), 0);
            std::vector<ZOVAerror> statuses(count);
            zova_test::output_of(
                [&] { rc::decode_groups_on(level, *tables, jobs.data(), count, statuses.data()); });
            for (uint32_t g = 0; g < count; g++) {
                ASSERT_EQ(statuses[g], expected_status(results[g])) << "group " << g;
                if (results[g] == reference::Result::ok) {
                    ASSERT_EQ(got[g], want[g]) << "group " << g;
                }
            }
        }
    }
    EXPECT_GT(outcomes[static_cast<int>(reference::Result::ok)], 0);
    EXPECT_GT(outcomes[static_cast<int>(reference::Result::early_eof)], 0);
    EXPECT_GT(outcomes[static_cast<int>(reference::Result::overrun)], 0);
}
