// The AVX-512 builds of the brick fill steps against the plain ones: the same
// voxels, residuals, occupancy and statuses on random bricks and on damaged
// streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codec/brick_fill.hpp"
#include "codec/predictive.hpp"
#include "codec_support.hpp"

using namespace codec_test;
using zova::BrickMask;
using zova::FillIsa;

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

#define SKIP_WITHOUT_AVX512()                       \
    if (!zova::fill_isa_available(FillIsa::avx512)) \
    GTEST_SKIP() << "no AVX-512 on this processor"

TEST(BrickFill, FastStepsMatchPlainOnRandomBricks) {
    SKIP_WITHOUT_AVX512();
    std::mt19937 rng(1818);
    // Occupancy percentages and list lengths (~0u: random) in every pairing.
    for (uint32_t percent : {0u, 3u, 50u, 97u, 100u})
        for (uint32_t listChoice : {0u, 1u, 7u, 512u, ~0u})
            for (int t = 0; t < 20; t++) {
                uint32_t voxels[512];
                for (uint32_t& v : voxels)
                    v = random_voxel(rng);
                const BrickMask filled = random_mask(rng, percent);
                const BrickMask flips = random_mask(rng, rng() % 2 == 0 ? 5 : 60);
                const uint32_t listLength = listChoice == ~0u ? rng() % 513 : listChoice;
                std::vector<uint32_t> list(listLength);
                for (uint32_t& v : list)
                    v = random_voxel(rng);
                // Both sides of the counts that fit one and two registers.
                const uint32_t counts[] = {
                    1, 2, 16, 17, 32, 33, static_cast<uint32_t>(1 + rng() % 255)};
                const uint32_t numCentroids = counts[rng() % 7];
                uint8_t centroids[4 * 255];
                uint32_t palette[255];
                for (uint32_t c = 0; c < numCentroids; c++) {
                    random_centroid(rng, centroids + 4 * c);
                    palette[c] = rng() | 0xFF;
                }
                uint8_t assignments[512];
                for (uint8_t& a : assignments)
                    a = static_cast<uint8_t>(rng() % numCentroids);

                // The residuals of a brick against these voxels as its prediction.
                uint32_t brick[512];
                for (uint32_t& v : brick)
                    v = random_voxel(rng);
                std::vector<float> plainResiduals(3 * 512, -9.0f), fastResiduals(3 * 512, -9.0f);
                zova::colour_residuals(FillIsa::plain, brick, filled, voxels, list.data(),
                                       listLength, plainResiduals.data());
                zova::colour_residuals(FillIsa::avx512, brick, filled, voxels, list.data(),
                                       listLength, fastResiduals.data());
                // Bit for bit, and nothing written past the filled voxels' triples.
                ASSERT_EQ(0, std::memcmp(plainResiduals.data(), fastResiduals.data(),
                                         3 * 512 * sizeof(float)))
                    << percent << "% filled, list of " << listLength;

                uint32_t plain[512], fast[512];
                std::copy(voxels, voxels + 512, plain);
                std::copy(voxels, voxels + 512, fast);
                BrickMask plainFilled = filled, fastFilled = filled;
                const uint32_t plainCount =
                    zova::flip_alphas(FillIsa::plain, plain, &plainFilled, flips);
                const uint32_t fastCount =
                    zova::flip_alphas(FillIsa::avx512, fast, &fastFilled, flips);
                ASSERT_EQ(plainCount, zova::count_bits(plainFilled));
                ASSERT_EQ(fastCount, plainCount);
                ASSERT_EQ(std::vector<uint32_t>(plain, plain + 512),
                          std::vector<uint32_t>(fast, fast + 512));
                for (uint32_t w = 0; w < 8; w++)
                    ASSERT_EQ(plainFilled.w[w], fastFilled.w[w]) << "word " << w;

                zova::add_residuals(FillIsa::plain, plain, plainFilled, list.data(), listLength,
                                    centroids, numCentroids, assignments);
                zova::add_residuals(FillIsa::avx512, fast, plainFilled, list.data(), listLength,
                                    centroids, numCentroids, assignments);
                ASSERT_EQ(std::vector<uint32_t>(plain, plain + 512),
                          std::vector<uint32_t>(fast, fast + 512))
                    << percent << "% filled, list of " << listLength << ", " << numCentroids
                    << " centroids";

                zova::expand_palette(FillIsa::plain, plain, filled, palette, numCentroids,
                                     assignments);
                zova::expand_palette(FillIsa::avx512, fast, filled, palette, numCentroids,
                                     assignments);
                ASSERT_EQ(std::vector<uint32_t>(plain, plain + 512),
                          std::vector<uint32_t>(fast, fast + 512));
            }
}

// Every byte difference from -255 to 255, in each channel, against the
// quotient the definition gives.
TEST(BrickFill, ResidualsOfEveryByteDifference) {
    std::vector<FillIsa> builds = {FillIsa::plain};
    if (zova::fill_isa_available(FillIsa::avx512))
        builds.push_back(FillIsa::avx512);
    BrickMask all;
    for (uint64_t& w : all.w)
        w = ~uint64_t{0};
    for (FillIsa isa : builds)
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
            zova::colour_residuals(isa, voxels, all, prediction, nullptr, 0, residuals);
            for (uint32_t i = 0; i < 512; i++) {
                const float want = static_cast<float>(static_cast<int32_t>(i % 511) - 255) / 255.0f;
                ASSERT_EQ(0, std::memcmp(&residuals[3 * i + ch], &want, sizeof(float)))
                    << "channel " << ch << ", difference " << int(i % 511) - 255;
            }
        }
}

Decoded decode_on(FillIsa isa, const Bytes& bytes, uint32_t bx, uint32_t by, uint32_t bz,
                  const Frame& prev) {
    return decode_with(bytes, [&](ZOVAbufferReader* r, ZOVAbrick* b) {
        uint8_t vector[3];
        const ZOVAerror status = zova_buffer_reader_read(r, 3, vector);
        if (status != ZOVA_SUCCESS)
            return status;
        const zova::MotionVector offsets{vector[0] - 128, vector[1] - 128, vector[2] - 128};
        return zova::decode_predictive_on(isa, r, b, bx, by, bz, &prev.f, offsets);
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
    SKIP_WITHOUT_AVX512();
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
                expect_same(decode_on(FillIsa::plain, bytes, bx, by, bz, *ref),
                            decode_on(FillIsa::avx512, bytes, bx, by, bz, *ref), "whole", 0);
                for (size_t len = 0; len < bytes.size(); len += 1 + len / 16) {
                    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(len));
                    expect_same(decode_on(FillIsa::plain, cut, bx, by, bz, *ref),
                                decode_on(FillIsa::avx512, cut, bx, by, bz, *ref), "cut", len);
                }
                for (int d = 0; d < 8; d++) {
                    Bytes damaged = bytes;
                    const size_t at = rng() % damaged.size();
                    damaged[at] = static_cast<uint8_t>(rng());
                    expect_same(decode_on(FillIsa::plain, damaged, bx, by, bz, *ref),
                                decode_on(FillIsa::avx512, damaged, bx, by, bz, *ref), "damaged",
                                at);
                }
            }
        }
    }
}

}  // namespace
