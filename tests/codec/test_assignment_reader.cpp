/*
 * Compares `zova::read_assignments` with a simple loop that takes one index at a time, on random
 * streams. Both run from the same start position and report status, final read position, output
 * and captured log, and these must agree even when the read fails.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/assignment_reader.hpp"
#include "codec_support.hpp"

using namespace codec_test;

namespace {

struct Read {
    ZOVAerror status;
    uint64_t readPos;
    Bytes out;
    std::string log;
};

// Index by index from the reader, as the byte format says.
Read plain_read(const Bytes& bytes, uint64_t start, uint32_t count, uint32_t numCentroids) {
    Read r{ZOVA_SUCCESS, 0, Bytes(count), {}};
    ZOVAbufferReader in;
    zova_buffer_reader_create(&in, bytes.data(), bytes.size());
    in.readPos = start;
    r.log = zova_test::output_of([&] {
        // Stops at the first failure, so the read position stays just behind a bad index.
        for (uint32_t i = 0; i < count && r.status == ZOVA_SUCCESS; i++) {
            r.status = zova_buffer_reader_get(&in, &r.out[i]);
            if (r.status == ZOVA_SUCCESS && r.out[i] >= numCentroids)
                r.status = zova::fail(zova::kCentroidIndexFailure);
        }
    });
    r.readPos = in.readPos;
    return r;
}

Read fast_read(const Bytes& bytes, uint64_t start, uint32_t count, uint32_t numCentroids) {
    Read r{ZOVA_SUCCESS, 0, Bytes(count), {}};
    ZOVAbufferReader in;
    zova_buffer_reader_create(&in, bytes.data(), bytes.size());
    in.readPos = start;
    r.log = zova_test::output_of(
        [&] { r.status = zova::read_assignments(&in, count, numCentroids, r.out.data()); });
    r.readPos = in.readPos;
    return r;
}

}  // namespace

// The whole-buffer check against the index-by-index reading: good streams,
// a bad index anywhere (also before a shortage), short streams, no centroids.
TEST(AssignmentReader, MatchesPlainReading) {
    std::mt19937 rng(5);
    for (int t = 0; t < 3000; t++) {
        const uint32_t count = rng() % 513;
        // With 0 centroids no index is valid, so any non-empty read has to fail.
        const uint32_t numCentroids = t % 7 == 0 ? 0 : 1 + rng() % 255;
        Bytes bytes(rng() % 600);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(numCentroids != 0 ? rng() % numCentroids : 0);
        // Plants an index at or just above the limit; sums over 255 wrap to small values, which
        // may be valid again.
        if (t % 3 == 0 && !bytes.empty())
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(numCentroids + rng() % 8);
        // The start may equal the size, leaving nothing to read.
        const uint64_t start = bytes.empty() ? 0 : rng() % (bytes.size() + 1);
        const Read want = plain_read(bytes, start, count, numCentroids);
        const Read got = fast_read(bytes, start, count, numCentroids);
        ASSERT_EQ(got.status, want.status) << t;
        ASSERT_EQ(got.readPos, want.readPos) << t;
        ASSERT_EQ(got.log, want.log) << t;
        // After a failure the contents of `out` are left open.
        if (want.status == ZOVA_SUCCESS) {
            ASSERT_EQ(got.out, want.out) << t;
        }
    }
}
