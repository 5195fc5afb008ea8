/*
 * Pins down the byte layout of the intra and lossless brick codings and checks that they decode
 * back. Both begin with the occupancy, as runs whose top bit tells filled from empty and whose low
 * seven bits give the length. An intra stream goes on with a centroid count, three bytes per
 * centroid and one assignment per filled voxel; a lossless one with three delta bytes per filled
 * voxel. The first tests work on the runs alone, the next compare exact bytes for small bricks,
 * and the last use random bricks, inserted empty runs and malformed streams.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "codec/occupancy_mask.hpp"
#include "codec/occupancy_runs.hpp"
#include "codec_support.hpp"

using namespace codec_test;
using zova_test::error_line;

namespace {

// Expected from either decoder when a run would reach past the 512 voxels of the brick.
const char* const kBitmapError =
    "brick bitmap decoding had incorrect number of voxels, possibly corrupted data";

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ZOVAbrick brick_of(const std::function<uint32_t(uint32_t)>& voxel) {
    ZOVAbrick b;
    for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++)
        b.voxels[i] = voxel(i);
    return b;
}

// Number of run bytes at the start of an encoding.
size_t run_bytes(const Bytes& e) {
    size_t n = 0;
    // Adds up run lengths until the 512 voxels are covered, so `e` must begin with the runs of a
    // whole brick. The result is the offset of the centroid count or of the first delta.
    for (uint32_t v = 0; v < 512; n++)
        v += e[n] & 0x7F;
    return n;
}

}  // namespace

TEST(OccupancyRuns, BuildTable) {
    struct Case {
        const char* name;
        std::function<bool(uint32_t)> set;
        Bytes runs;
    };
    // A run holds at most 127 voxels, so longer stretches are split. For 200 filled voxels, 0xFF
    // is 127 of them and 0xC9 the other 73, then the 312 empty ones take 127 + 127 + 58 (0x3A).
    // With exactly 127 filled, no empty remainder may follow the full run.
    const Case cases[] = {
        {"empty", [](uint32_t) { return false; }, {0x7F, 0x7F, 0x7F, 0x7F, 0x04}},
        {"full", [](uint32_t) { return true; }, {0xFF, 0xFF, 0xFF, 0xFF, 0x84}},
        {"200 filled", [](uint32_t i) { return i < 200; }, {0xFF, 0xC9, 0x7F, 0x7F, 0x3A}},
        {"exactly 127", [](uint32_t i) { return i < 127; }, {0xFF, 0x7F, 0x7F, 0x7F, 0x04}},
        {"last voxel", [](uint32_t i) { return i == 511; }, {0x7F, 0x7F, 0x7F, 0x7F, 0x03, 0x81}},
    };
    for (const Case& c : cases) {
        zova::BrickMask m{};
        // Voxel i is bit i % 64 of word i / 64, so voxel 70 is bit 6 of word 1. The bool must
        // widen to 64 bits before the shift.
        for (uint32_t i = 0; i < 512; i++)
            m.w[i / 64] |= uint64_t{c.set(i)} << (i % 64);
        uint8_t out[512];
        const uint32_t n = zova::build_runs(m, out);
        EXPECT_EQ(Bytes(out, out + n), c.runs) << c.name;
    }

    // Alternating voxels need the most bytes: one per voxel.
    zova::BrickMask alternating{};
    // Each hex digit 5 is binary 0101, so even voxels are filled and odd ones empty. All runs then
    // have length 1, and the 512 of them exactly fill the buffer.
    for (uint64_t& w : alternating.w)
        w = 0x5555555555555555ull;
    uint8_t out[512];
    ASSERT_EQ(zova::build_runs(alternating, out), 512u);
    EXPECT_EQ(out[0], 0x81);
    EXPECT_EQ(out[1], 0x01);
}

TEST(OccupancyRuns, RandomMasksReadBack) {
    std::mt19937 rng(7);
    for (int t = 0; t < 300; t++) {
        // Masks of long and short runs alike: flip the kind with varying odds.
        const uint32_t flipOdds = 1 + rng() % 200;
        zova::BrickMask m{};
        bool kind = rng() & 1;
        // With flipOdds 1 the kind changes at every voxel, giving 512 runs of one; with 200 a
        // stretch averages about 200 voxels and often has to be split at 127.
        for (uint32_t i = 0; i < 512; i++) {
            if (rng() % flipOdds == 0)
                kind = !kind;
            m.w[i / 64] |= uint64_t{kind} << (i % 64);
        }
        uint8_t runs[512];
        const uint32_t n = zova::build_runs(m, runs);
        // Four runs cover at most 4 * 127 = 508 voxels, so no brick can do with fewer than five.
        ASSERT_GE(n, 5u);
        for (uint32_t i = 0; i < n; i++)
            ASSERT_NE(runs[i] & 0x7F, 0) << "no empty runs are written";
        ZOVAbufferReader r;
        zova_buffer_reader_create(&r, runs, n);
        zova::BrickMask back;
        ASSERT_EQ(zova::read_runs(&r, &back), ZOVA_SUCCESS);
        // The reader has to stop right behind the last run, because in a brick stream the centroid
        // count or the deltas begin there.
        EXPECT_EQ(r.readPos, n);
        for (int w = 0; w < 8; w++)
            ASSERT_EQ(back.w[w], m.w[w]);
    }
}

TEST(IntraCodec, EmptyBrick) {
    const ZOVAbrick b = empty_brick();
    // Five runs for 4 * 127 + 4 empty voxels, then a count of 1 and a black centroid: the intra
    // stream has a centroid even when no voxel refers to it. The lossless stream ends after the
    // runs.
    EXPECT_EQ(encode_intra(b, 255, 0.05f), (Bytes{0x7F, 0x7F, 0x7F, 0x7F, 0x04, 0x01, 0, 0, 0}));
    EXPECT_EQ(encode_lossless(b), (Bytes{0x7F, 0x7F, 0x7F, 0x7F, 0x04}));
    // NaN cutoff: nothing to split, still one centroid.
    EXPECT_EQ(encode_intra(b, 255, std::nanf("")).size(), 9u);

    const Decoded d = decode_intra({0x7F, 0x7F, 0x7F, 0x7F, 0x04, 0x01, 0, 0, 0});
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(d.consumed, 9u);
    EXPECT_EQ(std::memcmp(&d.brick, &b, sizeof(b)), 0);
}

TEST(IntraCodec, FullBrickOfOneColour) {
    const uint32_t colour = rgba(200, 100, 50, 7);
    const ZOVAbrick b = brick_of([&](uint32_t) { return colour; });
    Bytes expected{0xFF, 0xFF, 0xFF, 0xFF, 0x84, 0x01, 200, 100, 50};
    // The nine bytes so far are five runs, the count and one centroid. The padding is 512
    // assignments to centroid 0, which makes 521. The alpha of 7 is not stored anywhere, so
    // decoding cannot give it back.
    expected.resize(521, 0);
    const Bytes e = encode_intra(b, 255, 0.05f);
    EXPECT_EQ(e, expected);
    const Decoded d = decode_intra(e);
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(d.consumed, 521u);
    for (uint32_t v : d.brick.voxels)
        ASSERT_EQ(v, rgba(200, 100, 50));
}

TEST(IntraCodec, CentroidLimitsAndCutoffs) {
    // Three colours, two voxels each, at the start of the brick.
    const uint32_t colours[3] = {rgba(10, 20, 30), rgba(20, 40, 60), rgba(30, 60, 91)};
    const ZOVAbrick b = brick_of([&](uint32_t i) { return i < 6 ? colours[i / 2] : 0; });
    // Six filled voxels, then 506 empty ones as 3 * 127 + 125 (0x7D).
    const Bytes head{0x86, 0x7F, 0x7F, 0x7F, 0x7D};
    struct Case {
        uint8_t maxCentroids;
        float cutoff;
        Bytes tail;
    };
    // Each tail is the count, the centroids and six assignments. A limit of 0 gives the same bytes
    // as a limit of 1. In the last case blue is split first because its range is the widest, 61
    // against 40 for green and 20 for red; the second colour then becomes box 2, hence the
    // assignments 0 0 2 2 1 1.
    const Case cases[] = {
        // One centroid: the mean colour (20, 40, 60.33) in bytes.
        {0, 0.0f, {1, 20, 40, 60, 0, 0, 0, 0, 0, 0}},
        {1, 0.0f, {1, 20, 40, 60, 0, 0, 0, 0, 0, 0}},
        // No channel range of colours exceeds 1.0.
        {255, 1.0f, {1, 20, 40, 60, 0, 0, 0, 0, 0, 0}},
        // Cutoff 0: one exact centroid per colour. Blue splits off the third
        // colour as box 1 before the first two are parted, and boxes of equal
        // size keep their table order.
        {255, 0.0f, {3, 10, 20, 30, 30, 60, 91, 20, 40, 60, 0, 0, 2, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        const Bytes e = encode_intra(b, c.maxCentroids, c.cutoff);
        EXPECT_EQ(e, concat(head, c.tail)) << int(c.maxCentroids) << " " << c.cutoff;
        const Decoded d = decode_intra(e);
        ASSERT_EQ(d.status, ZOVA_SUCCESS);
        EXPECT_EQ(d.consumed, e.size());
    }
    const Decoded exact = decode_intra(encode_intra(b, 255, 0.0f));
    for (uint32_t i = 0; i < 512; i++)
        ASSERT_EQ(exact.brick.voxels[i], b.voxels[i]);
}

TEST(IntraCodec, LargerGroupGetsCentroidZero) {
    const uint32_t big = rgba(250, 10, 10), small = rgba(10, 10, 250);
    // The small group first and last, so order in the brick cannot decide.
    for (bool smallFirst : {true, false}) {
        const ZOVAbrick b = brick_of([&](uint32_t i) {
            if (i >= 310)
                return 0u;
            // Either way there are 10 small and 300 big voxels; only their order changes.
            const bool isSmall = smallFirst ? i < 10 : i >= 300;
            return isSmall ? small : big;
        });
        const Bytes e = encode_intra(b, 2, 0.0f);
        const size_t at = run_bytes(e);
        ASSERT_EQ(e[at], 2);
        // Two centroids of three bytes follow the count, so assignments start at at + 7. The first
        // 310 voxels are all filled, so voxel i has its assignment at at + 7 + i.
        EXPECT_EQ(Bytes(e.begin() + at + 1, e.begin() + at + 7), (Bytes{250, 10, 10, 10, 10, 250}));
        for (uint32_t i = 0; i < 310; i++)
            ASSERT_EQ(e[at + 7 + i], b.voxels[i] == big ? 0 : 1) << i;
    }
}

TEST(IntraCodec, NegativeCutoffSplitsUniformBoxesIntoEmptyOnes) {
    // A box of range 0 is split at a negative cutoff; the empty halves store
    // centroid 0 and the loop still ends at the centroid limit.
    const ZOVAbrick b = brick_of([](uint32_t i) { return i < 5 ? rgba(9, 8, 7) : 0; });
    const Bytes e = encode_intra(b, 4, -1.0f);
    const Bytes tail(e.begin() + run_bytes(e), e.end());
    // Count 4, the one real centroid, nine zero bytes for the three empty boxes, then five
    // assignments to centroid 0.
    EXPECT_EQ(tail, (Bytes{4, 9, 8, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(LosslessCodec, DeltaExample) {
    ZOVAbrick b = empty_brick();
    b.voxels[0] = rgba(10, 20, 30, 0x40);
    b.voxels[1] = rgba(5, 20, 40, 0x01);
    const Bytes e = encode_lossless(b);
    // The first voxel is stored as its difference from 0, the second as its difference from the
    // first, wrapping within a byte: red 5 - 10 = -5 becomes 0xFB, blue 40 - 30 becomes 0x0A. The
    // 510 empty voxels cost only run bytes, and neither alpha is stored.
    EXPECT_EQ(e, (Bytes{0x82, 0x7F, 0x7F, 0x7F, 0x7F, 0x02, 0x0A, 0x14, 0x1E, 0xFB, 0x00, 0x0A}));
    const Decoded d = decode_lossless(e);
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(d.consumed, e.size());
    EXPECT_EQ(d.brick.voxels[0], rgba(10, 20, 30));
    EXPECT_EQ(d.brick.voxels[1], rgba(5, 20, 40));
    for (uint32_t i = 2; i < 512; i++)
        ASSERT_EQ(d.brick.voxels[i], 0u);
}

TEST(BrickCodecs, RandomRoundTrips) {
    std::mt19937 rng(11);
    for (int t = 0; t < 200; t++) {
        const uint32_t density = rng() % 101;   // percent filled
        const uint32_t levels = 1 + rng() % 4;  // few distinct colours
        ZOVAbrick b;
        for (uint32_t& v : b.voxels) {
            const bool filled = rng() % 100 < density;
            // Empty voxels may carry colour bits; filled ones any alpha.
            v = filled ? (random_colour(rng, levels) & ~0xFFu) | (1 + rng() % 255)
                       : random_colour(rng) & ~0xFFu;
        }
        // Each coding must decode whole and give back b's voxels under mask.
        const auto check = [&](const Bytes& bytes, Decoded (*decode)(const Bytes&), uint32_t mask) {
            const Decoded d = decode(bytes);
            ASSERT_EQ(d.status, ZOVA_SUCCESS);
            ASSERT_EQ(d.consumed, bytes.size());
            for (uint32_t i = 0; i < 512; i++)
                ASSERT_EQ(d.brick.voxels[i] & mask, decoded(b.voxels[i]) & mask) << i;
        };
        // An ASSERT inside the lambda leaves only the lambda; the wrapper makes the test itself
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(check(encode_lossless(b), decode_lossless, ~0u));
        // At most levels^3 <= 64 distinct colours: exact with cutoff 0.
        ASSERT_NO_FATAL_FAILURE(check(encode_intra(b, 64, 0.0f), decode_intra, ~0u));
        // Lossy palette: occupancy stays exact.
        ASSERT_NO_FATAL_FAILURE(check(encode_intra(b, 4, 0.05f), decode_intra, 0xFFu));
    }
}

TEST(BrickCodecs, EmptyRunsInsertedChangeNothing) {
    std::mt19937 rng(3);
    ZOVAbrick b;
    for (uint32_t& v : b.voxels)
        v = rng() % 3 == 0 ? random_colour(rng, 3) : 0;
    // At cutoff 0 each of the few colours gets its own centroid, so the intra decoding is exact
    // and can serve as the reference for the lossless stream too.
    const Bytes intra = encode_intra(b, 255, 0.0f);
    const Bytes lossless = encode_lossless(b);
    const Decoded want = decode_intra(intra);
    const size_t runs = run_bytes(intra);
    for (uint8_t insert : {0x00, 0x80}) {
        // Inserts before each run but not behind the last one: once 512 voxels are covered, the
        // next byte is the centroid count or the first delta. The offsets fit both streams, since
        // they start with the same runs.
        for (size_t at = 0; at < runs; at++) {
            for (const Bytes* e : {&intra, &lossless}) {
                Bytes changed = *e;
                changed.insert(changed.begin() + at, insert);
                const Decoded d = e == &intra ? decode_intra(changed) : decode_lossless(changed);
                ASSERT_EQ(d.status, ZOVA_SUCCESS);
                ASSERT_EQ(d.consumed, changed.size());
                ASSERT_EQ(std::memcmp(&d.brick, &want.brick, sizeof(ZOVAbrick)), 0);
            }
        }
    }
}

TEST(BrickCodecs, DecodeErrors) {
    const Bytes toVoxel400{0x7F, 0x7F, 0x7F, 0x13};  // 381 + 19 empty voxels
    struct Case {
        const char* name;
        bool lossless;
        Bytes bytes;
        ZOVAerror status;
        std::string log;
    };
    // A run of 127 from voxel 400 would end at 527, past 512, which is invalid input, whereas
    // running out of bytes is a read error. With a count of 2 the valid assignments are 0 and 1,
    // so 2 is the smallest bad one; with a count of 1 it is 1.
    const Case cases[] = {
        {"filled run past the end", false, concat(toVoxel400, {0xFF}), ZOVA_ERROR_INVALID_INPUT,
         error_line(kBitmapError)},
        {"empty run past the end", true, concat(toVoxel400, {0x7F}), ZOVA_ERROR_INVALID_INPUT,
         error_line(kBitmapError)},
        {"runs end early", false, toVoxel400, ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer")},
        {"assignment equal to the count",
         false,
         {0x81, 0x7F, 0x7F, 0x7F, 0x7F, 0x03, 2, 1, 2, 3, 4, 5, 6, 2},
         ZOVA_ERROR_INVALID_INPUT,
         error_line("out of bounds centroid index")},
        // The bad index comes before the shortage of bytes after it.
        {"bad assignment then truncated",
         false,
         {0x82, 0x7F, 0x7F, 0x7F, 0x7F, 0x02, 1, 1, 2, 3, 1},
         ZOVA_ERROR_INVALID_INPUT,
         error_line("out of bounds centroid index")},
        {"no centroid count",
         false,
         {0x7F, 0x7F, 0x7F, 0x7F, 0x04},
         ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer")},
        {"ends inside the centroids",
         false,
         {0x7F, 0x7F, 0x7F, 0x7F, 0x04, 2, 1, 2, 3, 4},
         ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer")},
        {"ends inside the assignments",
         false,
         {0x83, 0x7F, 0x7F, 0x7F, 0x7F, 0x01, 1, 1, 2, 3, 0, 0},
         ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer")},
        {"ends inside the deltas",
         true,
         {0x81, 0x7F, 0x7F, 0x7F, 0x7F, 0x03, 1, 2},
         ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer")},
        {"no input",
         true,
         {},
         ZOVA_ERROR_FILE_READ,
         error_line("trying to read past end of buffer")},
    };
    for (const Case& c : cases) {
        const Decoded d = c.lossless ? decode_lossless(c.bytes) : decode_intra(c.bytes);
        EXPECT_EQ(d.status, c.status) << c.name;
        // Comparing the whole output also shows that a failure prints its message once and nothing
        // after it.
        EXPECT_EQ(d.log, c.log) << c.name;
    }
}
