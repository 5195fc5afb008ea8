// The brick fill steps of every supported level against the plain ones: the
// same voxels, residuals, occupancy and statuses on random bricks and on
// damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codec/brick_fill.hpp"
#include "codec/predictive.hpp"
#include "codec_support.hpp"
#include "support/cpu_levels.hpp"

using namespace codec_test;
using zova::BrickMask;
using zova::CpuLevel;

namespace {

// A voxel of a gathered prediction as it may come: empty, exactly an alpha
// (newly filled or a black source voxel), a colour whose alpha is 0 (emptied
// by a flip), odd or full.
uint32_t random_voxel(std::mt19937& rng) {
    const uint32_t alpha = rng() % 3 == 0 ? rng() % 256 : 0xFF;
    switch (rng() % 4) {
        case 0:
            return 0;
        case 1:
            return alpha;
        default:
            return (rng() & ~0xFFu) | alpha;
    }
}

BrickMask random_mask(std::mt19937& rng, uint32_t percent) {
    BrickMask m{};
    for (uint32_t i = 0; i < 512; i++)
        if (rng() % 100 < percent)
            m.w[i / 64] |= uint64_t{1} << (i % 64);
    return m;
}

// A centroid's bytes: magnitudes mostly at the extremes, so that both ends
// of the clamp are reached, and a sign byte with its unused bits set too.
void random_centroid(std::mt19937& rng, uint8_t* bytes) {
    for (uint32_t ch = 0; ch < 3; ch++) {
        const uint32_t r = rng() % 4;
        bytes[ch] = static_cast<uint8_t>(r == 0 ? 255 : r == 1 ? 0 : rng());
    }
    bytes[3] = static_cast<uint8_t>(rng());
}

#define SKIP_WITHOUT_FAST_LEVELS()        \
    if (zova_test::fast_levels().empty()) \
    GTEST_SKIP() << "only the plain level runs here"

// The inputs of the fill steps for one brick.
struct FillCase {
    uint32_t voxels[512];  // a gathered prediction
    BrickMask filled, flips;
    std::vector<uint32_t> list;
    uint32_t numCentroids;
    uint8_t centroids[4 * 255];
    uint32_t palette[255];
    uint8_t assignments[512];
    uint32_t brick[512];  // the brick whose residuals against `voxels` are taken
};

// What one level's steps make of a case, step after step, each step taking
// the previous one's voxels.
struct FillResults {
    std::vector<float> residuals;
    uint32_t count;
    BrickMask flipped;
    std::vector<uint32_t> afterFlip, afterAdd, afterExpand;
};

FillResults run_fill_steps(CpuLevel level, const FillCase& c) {
    FillResults r;
    // Filled with a marker, so that writes past the filled voxels' triples show.
    r.residuals.assign(3 * 512, -9.0f);
    const auto listLength = static_cast<uint32_t>(c.list.size());
    zova::colour_residuals(level, c.brick, c.filled, c.voxels, c.list.data(), listLength,
                           r.residuals.data());
    uint32_t voxels[512];
    std::copy(c.voxels, c.voxels + 512, voxels);
    r.flipped = c.filled;
    r.count = zova::flip_alphas(level, voxels, &r.flipped, c.flips);
    r.afterFlip.assign(voxels, voxels + 512);
    zova::add_residuals(level, voxels, r.flipped, c.list.data(), listLength, c.centroids,
                        c.numCentroids, c.assignments);
    r.afterAdd.assign(voxels, voxels + 512);
    zova::expand_palette(level, voxels, c.filled, c.palette, c.numCentroids, c.assignments);
    r.afterExpand.assign(voxels, voxels + 512);
    return r;
}

TEST(BrickFill, FastStepsMatchPlainOnRandomBricks) {
    SKIP_WITHOUT_FAST_LEVELS();
    std::mt19937 rng(1818);
    // Occupancy percentages and list lengths (~0u: random) in every pairing.
    for (uint32_t percent : {0u, 3u, 50u, 97u, 100u})
        for (uint32_t listChoice : {0u, 1u, 7u, 512u, ~0u})
            for (int t = 0; t < 20; t++) {
                FillCase c;
                for (uint32_t& v : c.voxels)
                    v = random_voxel(rng);
                c.filled = random_mask(rng, percent);
                c.flips = random_mask(rng, rng() % 2 == 0 ? 5 : 60);
                c.list.resize(listChoice == ~0u ? rng() % 513 : listChoice);
                for (uint32_t& v : c.list)
                    v = random_voxel(rng);
                // Both sides of the counts that fit one and two registers.
                const uint32_t counts[] = {
                    1, 2, 16, 17, 32, 33, static_cast<uint32_t>(1 + rng() % 255)};
                c.numCentroids = counts[rng() % 7];
                for (uint32_t k = 0; k < c.numCentroids; k++) {
                    random_centroid(rng, c.centroids + 4 * k);
                    c.palette[k] = rng() | 0xFF;
                }
                for (uint8_t& a : c.assignments)
                    a = static_cast<uint8_t>(rng() % c.numCentroids);
                for (uint32_t& v : c.brick)
                    v = random_voxel(rng);

                const FillResults plain = run_fill_steps(CpuLevel::plain, c);
                ASSERT_EQ(plain.count, zova::count_bits(plain.flipped));
                for (CpuLevel level : zova_test::fast_levels()) {
                    SCOPED_TRACE(zova::cpu_level_name(level));
                    SCOPED_TRACE(testing::Message()
                                 << percent << "% filled, list of " << c.list.size() << ", "
                                 << c.numCentroids << " centroids");
                    const FillResults fast = run_fill_steps(level, c);
                    // Bit for bit.
                    ASSERT_EQ(0, std::memcmp(plain.residuals.data(), fast.residuals.data(),
                                             3 * 512 * sizeof(float)));
                    ASSERT_EQ(fast.count, plain.count);
                    ASSERT_EQ(fast.afterFlip, plain.afterFlip);
                    for (uint32_t w = 0; w < 8; w++)
                        ASSERT_EQ(fast.flipped.w[w], plain.flipped.w[w]) << "word " << w;
                    ASSERT_EQ(fast.afterAdd, plain.afterAdd);
                    ASSERT_EQ(fast.afterExpand, plain.afterExpand);
                }
            }
}

// Every byte difference from -255 to 255, in each channel, against the
// quotient the definition gives.
TEST(BrickFill, ResidualsOfEveryByteDifference) {
    BrickMask all;
    for (uint64_t& w : all.w)
        w = ~uint64_t{0};
    for (CpuLevel level : zova_test::supported_levels())
        for (uint32_t ch = 0; ch < 3; ch++) {
            const uint32_t shift = 24 - 8 * ch;
            uint32_t voxels[512], prediction[512];
            for (uint32_t i = 0; i < 512; i++) {
                const int32_t d = static_cast<int32_t>(i % 511) - 255;
                // Alpha in both, and a colour bit outside the channel in the
                // prediction, so that every voxel is its own reference.
                const uint32_t other = ch == 0 ? 1u << 8 : 1u << 24;
                voxels[i] = static_cast<uint32_t>(std::max(d, 0)) << shift | other | 0xFF;
                prediction[i] = static_cast<uint32_t>(std::max(-d, 0)) << shift | other | 0xFF;
            }
            float residuals[3 * 512];
            zova::colour_residuals(level, voxels, all, prediction, nullptr, 0, residuals);
            for (uint32_t i = 0; i < 512; i++) {
                const float want = static_cast<float>(static_cast<int32_t>(i % 511) - 255) / 255.0f;
                ASSERT_EQ(0, std::memcmp(&residuals[3 * i + ch], &want, sizeof(float)))
                    << "channel " << ch << ", difference " << int(i % 511) - 255;
            }
        }
}

Decoded decode_on(CpuLevel level, const Bytes& bytes, uint32_t bx, uint32_t by, uint32_t bz,
                  const Frame& prev) {
    return decode_with(bytes, [&](ZOVAbufferReader* r, ZOVAbrick* b) {
        uint8_t vector[3];
        const ZOVAerror status = zova_buffer_reader_read(r, 3, vector);
        if (status != ZOVA_SUCCESS)
            return status;
        const zova::MotionVector offsets{vector[0] - 128, vector[1] - 128, vector[2] - 128};
        return zova::decode_predictive_on(level, r, b, bx, by, bz, &prev.f, offsets);
    });
}

void expect_same(const Decoded& plain, const Decoded& fast, const char* what, size_t at) {
    ASSERT_EQ(plain.status, fast.status) << what << " at " << at;
    ASSERT_EQ(plain.consumed, fast.consumed) << what << " at " << at;
    ASSERT_EQ(plain.log, fast.log) << what << " at " << at;
    if (plain.status == ZOVA_SUCCESS) {
        ASSERT_EQ(std::vector<uint32_t>(plain.brick.voxels, plain.brick.voxels + 512),
                  std::vector<uint32_t>(fast.brick.voxels, fast.brick.voxels + 512))
            << what << " at " << at;
    }
}

// Whole predictive bricks, then every shortened and many damaged copies, on a
// reference frame with odd alphas and on one the stream was not made for.
TEST(BrickFill, FastPredictiveDecodeMatchesPlainOnDamagedStreams) {
    SKIP_WITHOUT_FAST_LEVELS();
    std::mt19937 rng(181);
    for (int t = 0; t < 6; t++) {
        Frame prev(3, 3, 3), cur(3, 3, 3), other(3, 3, 3);
        for (int64_t z = 0; z < 24; z++)
            for (int64_t y = 0; y < 24; y++)
                for (int64_t x = 0; x < 24; x++) {
                    if (rng() % 100 < 45) {
                        const uint32_t alpha = rng() % 4 == 0 ? 1 + rng() % 254 : 0xFF;
                        prev.set(x, y, z, (random_colour(rng, 6) & ~0xFFu) | alpha);
                    }
                    if (rng() % 100 < 30)
                        other.set(x, y, z, random_voxel(rng) | 1);
                }
        move_and_disturb(prev, cur, 1, -2, 0, rng, false);
        for (uint32_t cell = 0; cell < 27; cell++) {
            const uint32_t bx = cell % 3, by = cell / 3 % 3, bz = cell / 9;
            const ZOVAbrick* b = zova_frame_get_brick(&cur.f, bx, by, bz);
            if (b == nullptr)
                continue;
            Writer w;
            uint8_t isIntra = 0;
            ASSERT_EQ(zova_brick_encode_predictive(b, bx, by, bz, &w.w, &prev.f,
                                                   ZOVA_MOTION_VECTORS_FAST, 255, 0.0f, &isIntra),
                      ZOVA_SUCCESS);
            if (isIntra)
                continue;
            const Bytes bytes = w.bytes();
            for (const Frame* ref : {&prev, &other}) {
                struct Stream {
                    const char* what;
                    size_t at;
                    Bytes bytes;
                };
                std::vector<Stream> streams = {{"whole", 0, bytes}};
                for (size_t len = 0; len < bytes.size(); len += 1 + len / 16)
                    streams.push_back(
                        {"cut", len, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(len))});
                for (int d = 0; d < 8; d++) {
                    Bytes damaged = bytes;
                    const size_t at = rng() % damaged.size();
                    damaged[at] = static_cast<uint8_t>(rng());
                    streams.push_back({"damaged", at, damaged});
                }
                for (const Stream& st : streams) {
                    const Decoded plain = decode_on(CpuLevel::plain, st.bytes, bx, by, bz, *ref);
                    for (CpuLevel level : zova_test::fast_levels()) {
                        SCOPED_TRACE(zova::cpu_level_name(level));
                        expect_same(plain, decode_on(level, st.bytes, bx, by, bz, *ref), st.what,
                                    st.at);
                    }
                }
            }
        }
    }
}

}  // namespace
