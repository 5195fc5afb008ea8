#include <gtest/gtest.h>

#include <sstream>

#include "entropy/range_coder_support.hpp"
#include "support/log_capture.hpp"

using namespace rc_test;
using zova_test::error_line;
using zova_test::output_of;

namespace {

// Decodes and captures what was printed.
struct Logged {
    ZOVAerror status;
    Bytes bytes;
    std::string log;
};

Logged decode_logged(const Bytes& stream, uint64_t size) {
    Logged r{};
    r.log = output_of([&] {
        const Decoded d = decode(stream, size);
        r.status = d.status;
        r.bytes = d.bytes;
    });
    return r;
}

Logged decode_logged(const Bytes& stream) {
    return decode_logged(stream, stream.size());
}

// A stream of three groups, the last one short.
const Bytes& three_groups_data() {
    static const Bytes data = skewed(5000, 0.6, 31);
    return data;
}

const Bytes& three_groups() {
    static const Bytes stream = encode(three_groups_data());
    return stream;
}

// Every line printed is an error line.
bool only_error_lines(const std::string& log) {
    std::istringstream in(log);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        if (line.rfind("ZOVA ERROR: ", 0) != 0)
            return false;
        lines++;
    }
    return lines > 0;
}

// A damaged stream may decode to something or fail cleanly with a message.
void expect_clean_outcome(const Logged& r) {
    if (r.status == ZOVA_SUCCESS) {
        EXPECT_EQ(r.log, "");
        return;
    }
    EXPECT_TRUE(r.status == ZOVA_ERROR_FILE_READ || r.status == ZOVA_ERROR_INVALID_INPUT ||
                r.status == ZOVA_ERROR_OUT_OF_MEMORY)
        << r.status;
    EXPECT_TRUE(only_error_lines(r.log)) << r.log;
}

}  // namespace

TEST(RangeCoderDamaged, EmptyInputBufferIsRejected) {
    const Bytes a(1000, 1);
    const Bytes b(5, 2);
    const uint8_t* bufs[] = {a.data(), b.data(), b.data()};
    const uint64_t sizes[] = {1000, 0, 5};
    Writer out;
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_rc_encode_multi(3, sizes, bufs, &out.w), ZOVA_ERROR_INVALID_INPUT);
              }),
              error_line("input buffer was empty"));
    EXPECT_EQ(out.w.len, 0u);
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_rc_encode(0, a.data(), &out.w), ZOVA_ERROR_INVALID_INPUT);
              }),
              error_line("input buffer was empty"));
    EXPECT_EQ(out.w.len, 0u);
}

// Too short for the frequencies, the group count or the group table.
TEST(RangeCoderDamaged, ShortStreamsFailAsReadErrors) {
    const Bytes& stream = three_groups();
    struct Case {
        uint64_t size;
        const char* message;
    };
    const Case cases[] = {
        {0, "trying to read past end of buffer"},
        {513, "trying to read past end of buffer"},
        {514, "trying to read past end of buffer"},
        {517, "trying to read past end of buffer"},
        {518, "trying to seek past end of buffer"},
        {518 + 16 * 3 - 1, "trying to seek past end of buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Logged r = decode_logged(stream, c.size);
        EXPECT_EQ(r.status, ZOVA_ERROR_FILE_READ);
        EXPECT_EQ(r.log, error_line(c.message));
    }
}

// Forged group tables: each case edits one stream and names the failure.
TEST(RangeCoderDamaged, ForgedGroupTablesAreRejected) {
    const Bytes& good = three_groups();
    const uint64_t size = good.size();
    const uint64_t off1 = group_offset(good, 1);
    struct Case {
        const char* name;
        size_t at;  // byte position of the u64 to replace
        uint64_t value;
        ZOVAerror status;
        const char* message;
    };
    const Case cases[] = {
        {"last offset at the stream end", entry_at(2), size, ZOVA_ERROR_INVALID_INPUT,
         "invalid group start/end position"},
        {"offsets not increasing", entry_at(2), off1, ZOVA_ERROR_INVALID_INPUT,
         "invalid group start/end position"},
        {"offsets decreasing", entry_at(1), group_offset(good, 0) - 1, ZOVA_ERROR_INVALID_INPUT,
         "invalid group start/end position"},
        {"offset past the stream", entry_at(0), size + 1, ZOVA_ERROR_INVALID_INPUT,
         "invalid group start/end position"},
        {"offset near 2^64", entry_at(1), UINT64_MAX - 2, ZOVA_ERROR_INVALID_INPUT,
         "invalid group start/end position"},
        {"lengths wrap the sum", entry_at(1) + 8, UINT64_MAX - 100, ZOVA_ERROR_INVALID_INPUT,
         "group decoded lengths overflow"},
        {"length no group can hold", entry_at(1) + 8, uint64_t{1} << 40, ZOVA_ERROR_OUT_OF_MEMORY,
         "decoded length larger than the groups can hold"},
        {"last group claims one byte more", entry_at(2) + 8, group_length(good, 2) + 1,
         ZOVA_ERROR_INVALID_INPUT, "not enough data decoded"},
        {"first group claims one byte less", entry_at(0) + 8, 2047, ZOVA_ERROR_INVALID_INPUT,
         "trying to write past end of decompressed buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = good;
        set_le(stream, c.at, c.value, 8);
        const Logged r = decode_logged(stream);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.log, error_line(c.message));
    }
}

// A frequency table that cannot describe a group must not divide by zero or
// spin on a zero range.
TEST(RangeCoderDamaged, BrokenFrequencyTablesFailCleanly) {
    Bytes zeroTotal = three_groups();
    std::fill(zeroTotal.begin(), zeroTotal.begin() + 514, 0);
    Logged r = decode_logged(zeroTotal);
    EXPECT_EQ(r.status, ZOVA_ERROR_INVALID_INPUT);
    EXPECT_EQ(r.log, error_line("invalid frequency table: total is 0"));

    // Only byte 0 (frequency 1) and EOF at 0: a code of all ones lands on EOF.
    Bytes stream(518 + 16 + 4, 0);
    set_le(stream, 0, 1, 2);
    set_le(stream, 514, 1, 4);
    set_le(stream, 518, 534, 8);
    set_le(stream, 526, 10, 8);
    std::fill(stream.end() - 4, stream.end(), 0xFF);
    r = decode_logged(stream);
    EXPECT_EQ(r.status, ZOVA_ERROR_INVALID_INPUT);
    EXPECT_EQ(r.log, error_line("invalid frequency table: decoded a symbol of frequency 0"));

    // The same table with a code of zeros decodes byte 0 until the length.
    std::fill(stream.end() - 4, stream.end(), 0x00);
    r = decode_logged(stream);
    EXPECT_EQ(r.status, ZOVA_ERROR_INVALID_INPUT);
    EXPECT_EQ(r.log, error_line("trying to write past end of decompressed buffer"));
}

// Every prefix of a valid stream decodes cleanly: either the lost bytes were
// not needed (the same payload comes out) or it fails with its message.
TEST(RangeCoderDamaged, EveryTruncationFailsCleanly) {
    const Bytes& stream = three_groups();
    for (uint64_t size = 0; size < stream.size(); size++) {
        SCOPED_TRACE(size);
        const Bytes prefix(stream.begin(), stream.begin() + size);
        const Logged r = decode_logged(prefix);
        expect_clean_outcome(r);
        ASSERT_FALSE(HasFailure());
        if (r.status == ZOVA_SUCCESS) {
            EXPECT_EQ(r.bytes, three_groups_data());
        }
    }
}

// Random bit flips anywhere (frequencies, counts, table, coded bytes) and
// random garbage after a plausible header never crash or hang.
TEST(RangeCoderDamaged, FlippedBitsAndGarbageFailCleanly) {
    const Bytes& good = three_groups();
    std::mt19937 rng(41);
    for (int trial = 0; trial < 1500; trial++) {
        Bytes stream = good;
        const int flips = 1 + trial % 4;
        for (int f = 0; f < flips; f++) {
            // Half the flips land in the header and table, where they hurt most.
            const size_t span = trial % 2 ? stream.size() : 518 + 16 * 3;
            stream[rng() % span] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        SCOPED_TRACE(trial);
        expect_clean_outcome(decode_logged(stream));
        ASSERT_FALSE(HasFailure());
    }
    for (int trial = 0; trial < 300; trial++) {
        Bytes stream = uniform(600 + rng() % 3000, rng());
        const uint32_t groups = 1 + rng() % 4;
        set_le(stream, 514, groups, 4);
        uint64_t offset = 518 + 16 * groups;
        for (uint32_t g = 0; g < groups; g++) {
            set_le(stream, entry_at(g), offset, 8);
            set_le(stream, entry_at(g) + 8, rng() % 3000, 8);
            offset += 1 + rng() % 20;
        }
        SCOPED_TRACE(trial);
        expect_clean_outcome(decode_logged(stream));
        ASSERT_FALSE(HasFailure());
    }
}
