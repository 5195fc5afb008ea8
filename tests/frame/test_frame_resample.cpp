// Resampling, proved against a brute-force separable filter over dense
// voxel arrays that examines every tap of every output voxel (no skipping).
// Built with floating-point contraction off, like the resampler.
#include <gtest/gtest.h>
#include <zova/frame.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/thread_count.hpp"
#include "frame/edit_support.hpp"
#include "frame/resample_taps.hpp"
#include "support/log_capture.hpp"
#include "support/scene.hpp"
#include "support/thread_counts.hpp"

namespace {

using zova_test::OwnedFrame;
using zova_test::rgb;
using zova_test::voxel_at;

// As a cutoff this makes W > cutoff false whatever W is, so a filter run with it fills nothing.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A plain voxel array with x running fastest: voxel (x, y, z) sits at x + width * (y + height *
// z). It starts as zeros, so a voxel the filter does not write reads as 0. The index is not
// range-checked; callers keep the coordinates within size.
struct Dense {
    uint64_t size[3];
    std::vector<uint32_t> v;
    Dense(uint64_t w, uint64_t h, uint64_t d) : size{w, h, d}, v(w * h * d, 0) {}
    uint32_t& at(uint64_t x, uint64_t y, uint64_t z) { return v[x + size[0] * (y + size[1] * z)]; }
};

Dense dense_of(const ZOVAframe& f) {
    // Frame dimensions count bricks of 8 voxels a side; the 8ull factor makes the products 64-bit.
    Dense out(8ull * f.width, 8ull * f.height, 8ull * f.depth);
    for (uint64_t z = 0; z < out.size[2]; z++)
        for (uint64_t y = 0; y < out.size[1]; y++)
            for (uint64_t x = 0; x < out.size[0]; x++)
                out.at(x, y, z) = voxel_at(f, x, y, z);
    return out;
}

// The tap rule written out again: centre e, first tap f, Lanczos-2 at half
// the distance, normalised by the sum taken in tap order.
void taps_for(uint64_t oldSize, uint64_t newSize, uint64_t o, int64_t* first, float w[4]) {
    // The parentheses fix the order of the single-precision steps, because the tables are later
    // compared bit for bit and another order could round differently. For 128 -> 64 and o = 0 this
    // gives (0.5 / 64) * 128 = 1.0.
    const float e = ((static_cast<float>(o) + 0.5f) / static_cast<float>(newSize)) *
                    static_cast<float>(oldSize);
    // Picks the lowest source voxel whose centre lies within two voxels of e. With e = 1.0 it is
    // floor(-0.5) = -1, so the taps are -1 to 2. It is negative near the low end, hence the signed
    // type; the caller has to drop taps outside the source.
    const float f = std::floor((e - 2.0f) + 0.5f);
    *first = static_cast<int64_t>(f);
    for (int k = 0; k < 4; k++) {
        // Distance from the tap's centre to e, halved. For e = 1.0 and taps -1 to 2 the centres
        // are -0.5, 0.5, 1.5 and 2.5, which gives d = 0.75, 0.25, 0.25 and 0.75.
        const float d = std::fabs(((static_cast<float>(*first + k) + 0.5f) - e) * 0.5f);
        // At d = 0 the quotient below would be 0 / 0, so its limit of 1 is used instead. This
        // happens at unchanged size, where a tap sits exactly on the output voxel's centre.
        if (d < 1.1920929e-7f) {
            w[k] = 1.0f;
        } else if (d > 2.0f) {
            w[k] = 0.0f;
        } else {
            const float u = d * 3.1415927f;
            // This is sinc(d) * sinc(d / 2) folded into one quotient. At d = 0.5 it is about
            // 0.573, which becomes 0.267 once divided by the sum of 2.146.
            w[k] = ((2.0f * sinf(u)) * sinf(u * 0.5f)) / (u * u);
        }
    }
    // Float addition is not associative, so adding the taps in another order could change the last
    // bit of the weights.
    const float sum = ((w[0] + w[1]) + w[2]) + w[3];
    for (int k = 0; k < 4; k++)
        w[k] = w[k] / sum;
}

uint32_t to_byte(float c) {
    // Rounds halves away from zero, then clamps before the cast, since converting an out-of-range
    // float to an unsigned integer is undefined. So 254.5 becomes 255, and so does 300.
    const float r = std::round(c);
    return r < 0 ? 0 : r > 255 ? 255 : static_cast<uint32_t>(r);
}

// One pass along `axis` to `newSize` voxels, every tap of every voxel.
Dense filter_axis(Dense& src, int axis, uint64_t newSize, float cutoff) {
    uint64_t size[3] = {src.size[0], src.size[1], src.size[2]};
    const uint64_t oldSize = size[axis];
    // Only the filtered axis changes length; along the other two an output coordinate is also the
    // source coordinate.
    size[axis] = newSize;
    Dense out(size[0], size[1], size[2]);
    for (uint64_t z = 0; z < size[2]; z++)
        for (uint64_t y = 0; y < size[1]; y++)
            for (uint64_t x = 0; x < size[0]; x++) {
                // Starts as the output position and becomes the source position once p[axis] is
                // overwritten in the tap loop. The taps therefore have to be computed first, while
                // p[axis] still holds the output coordinate.
                uint64_t p[3] = {x, y, z};
                int64_t first;
                float w[4];
                taps_for(oldSize, newSize, p[axis], &first, w);
                float W = 0, R = 0, G = 0, B = 0;
                for (int k = 0; k < 4; k++) {
                    const int64_t s = first + k;
                    // Taps beyond either end are dropped rather than clamped to the edge voxel, so
                    // they add no weight. The test is signed because s can be negative.
                    if (s < 0 || s >= static_cast<int64_t>(oldSize))
                        continue;
                    p[axis] = static_cast<uint64_t>(s);
                    const uint32_t v = src.at(p[0], p[1], p[2]);
                    // Empty voxels add neither weight nor colour, so they lower W towards the
                    // cutoff but do not darken the result.
                    if (!zova_test::filled(v))
                        continue;
                    W = W + w[k];
                    R = R + w[k] * static_cast<float>(v >> 24);
                    G = G + w[k] * static_cast<float>((v >> 16) & 0xFF);
                    B = B + w[k] * static_cast<float>((v >> 8) & 0xFF);
                }
                // W > 0 guards the division and is needed for negative cutoffs, where an output
                // voxel with no filled taps has W = 0. W can even fall just below zero: at
                // unchanged size the fourth tap has d = 1, and the sine of 3.1415927f, slightly
                // more than pi, is slightly negative. Dividing by W restores full colour strength
                // when only some taps are filled.
                if (W > 0 && W > cutoff)
                    out.at(x, y, z) =
                        to_byte(R / W) << 24 | to_byte(G / W) << 16 | to_byte(B / W) << 8 | 0xFF;
            }
    return out;
}

// The order x, y, z is part of the expected result, because each pass rounds colours to bytes and
// applies the cutoff before the next one reads them. Going from 3x2x1 to 2x3x2 bricks, the voxel
// sizes run 24x16x8, 16x16x8, 16x24x8, 16x24x16.
Dense brute_force(const ZOVAframe& src, uint32_t w, uint32_t h, uint32_t d, float cutoff) {
    Dense s = dense_of(src);
    Dense x = filter_axis(s, 0, 8ull * w, cutoff);
    Dense y = filter_axis(x, 1, 8ull * h, cutoff);
    return filter_axis(y, 2, 8ull * d, cutoff);
}

// Voxel for voxel equal, and a slot exactly where a voxel is filled.
void expect_matches(const ZOVAframe& got, Dense& want) {
    // The sizes must agree before the loop, which indexes both frames by the wanted size. A failed
    // assertion here leaves only this helper; the calling test carries on.
    ASSERT_EQ(8ull * got.width, want.size[0]);
    ASSERT_EQ(8ull * got.height, want.size[1]);
    ASSERT_EQ(8ull * got.depth, want.size[2]);
    // Counts all differing voxels but prints just the first five; the increment runs only when the
    // values differ.
    uint64_t mismatches = 0;
    for (uint64_t z = 0; z < want.size[2]; z++)
        for (uint64_t y = 0; y < want.size[1]; y++)
            for (uint64_t x = 0; x < want.size[0]; x++)
                if (voxel_at(got, x, y, z) != want.at(x, y, z) && mismatches++ < 5)
                    ADD_FAILURE() << "voxel " << x << "," << y << "," << z << " is "
                                  << voxel_at(got, x, y, z) << ", want " << want.at(x, y, z);
    EXPECT_EQ(mismatches, 0u);
    zova_test::expect_no_empty_slots(got);
    zova_test::expect_consistent_pool(got);
}

TEST(ResampleTaps, WeightExamples) {
    struct Case {
        uint64_t oldSize, newSize, o;
        int64_t first;
        float w[4];
    };
    // The expected weights are rounded to three decimals, hence the 1e-3 tolerance below. In the
    // third case e = (0.5 / 128) * 64 = 0.25 and first = floor(-1.25) = -2, so the halved
    // distances are 0.875, 0.375, 0.125 and 0.625, and the third tap weighs most.
    const Case cases[] = {
        {64, 64, 10, 9, {0.267f, 0.466f, 0.267f, 0.0f}},     // S = N
        {128, 64, 0, -1, {0.106f, 0.394f, 0.394f, 0.106f}},  // S = 2N
        {64, 128, 0, -2, {0.045f, 0.335f, 0.439f, 0.181f}},  // N = 2S
    };
    for (const Case& c : cases) {
        zova::ResampleTaps taps;
        ASSERT_TRUE(zova::build_resample_taps(c.oldSize, c.newSize, &taps));
        EXPECT_EQ(taps.first[c.o], c.first);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(taps.weights[c.o * 4 + k], c.w[k], 1e-3) << c.oldSize << "->" << c.newSize;
    }
    // The tables are the formula's exact single-precision results.
    for (const auto& [s, n] : {std::pair{8, 8}, {64, 24}, {24, 200}, {256, 128}, {8, 48}}) {
        zova::ResampleTaps taps;
        ASSERT_TRUE(zova::build_resample_taps(s, n, &taps));
        for (uint64_t o = 0; o < static_cast<uint64_t>(n); o++) {
            int64_t first;
            float w[4];
            taps_for(s, n, o, &first, w);
            ASSERT_EQ(taps.first[o], first);
            // Compares the bits, so even a difference in the last place fails. The weights of
            // output voxel o are the four floats starting at o * 4.
            ASSERT_EQ(std::memcmp(&taps.weights[o * 4], w, sizeof(w)), 0) << s << "->" << n;
        }
    }
}

TEST(FrameResample, MatchesBruteForceFilter) {
    // Both sizes are in bricks; the cutoff goes to the reference filter and the resampler alike.
    struct Case {
        uint32_t from[3], to[3];
        float cutoff;
        double voxelChance;
    };
    const Case cases[] = {
        {{2, 2, 2}, {2, 2, 2}, 0.25f, 0.3},  // unchanged size
        {{2, 2, 2}, {2, 2, 2}, 0.4f, 0.9},
        {{2, 2, 2}, {2, 2, 2}, 0.5f, 0.9},
        {{4, 2, 2}, {2, 1, 1}, 0.25f, 0.4},  // shrinking
        {{3, 2, 1}, {2, 3, 2}, 0.25f, 0.3},  // anisotropic
        {{1, 2, 3}, {3, 1, 1}, 0.1f, 0.5},
        {{1, 1, 1}, {6, 1, 2}, 0.25f, 0.6},  // enlarging more than 5x
        {{5, 1, 1}, {1, 1, 1}, 0.05f, 0.5},  // taps far apart
        {{2, 2, 1}, {3, 3, 1}, 0.0f, 0.3},
        {{2, 2, 1}, {3, 1, 2}, -1.0f, 0.3},  // a negative cutoff fills nothing untouched
        {{2, 2, 1}, {1, 2, 1}, kNaN, 0.5},   // nothing exceeds NaN
        {{2, 2, 1}, {2, 2, 1}, 2.0f, 1.0},   // nothing reaches weight 2
    };
    // Fixed start, one step per case: the cases get different seeds, yet a failure can be
    // repeated. Inserting a case shifts the seeds of those after it.
    uint32_t seed = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from[0] << c.from[1] << c.from[2] << " -> " << c.to[0]
                                        << c.to[1] << c.to[2] << " cutoff " << c.cutoff);
        zova_test::RandomFrame src(c.from[0], c.from[1], c.from[2], seed++, 0.5, c.voxelChance);
        Dense want = brute_force(src.f, c.to[0], c.to[1], c.to[2], c.cutoff);
        OwnedFrame out;
        ASSERT_EQ(zova_frame_resampled(&src.f, c.to[0], c.to[1], c.to[2], &out.f, c.cutoff),
                  ZOVA_SUCCESS);
        expect_matches(out.f, want);
        // Normalised weights sum to about 1, so W cannot exceed 2. NaN needs its own test because
        // NaN >= 2.0f is false.
        if (c.cutoff >= 2.0f || std::isnan(c.cutoff)) {
            EXPECT_EQ(zova_frame_get_num_bricks(&out.f), 0u);
        }
    }
}

// The layers of a pass are shared among the threads in no fixed order; the
// frame must not depend on how many there are (given per call, as the file
// tools give it).
TEST(FrameResample, ResultDoesNotDependOnTheThreadCount) {
    zova_test::RandomFrame src(5, 4, 3, 77, 0.6, 0.4);
    // Computed once, outside the loop, so all thread counts are held to the same reference.
    Dense want = brute_force(src.f, 7, 3, 5, 0.25f);
    for (uint32_t threads : zova_test::kThreadCounts) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const zova::ScopedThreadCount count(threads);
        OwnedFrame out;
        ASSERT_EQ(zova_frame_resampled(&src.f, 7, 3, 5, &out.f, 0.25f), ZOVA_SUCCESS);
        expect_matches(out.f, want);
    }
}

TEST(FrameResample, UnchangedSizeKeepsIsolatedVoxelAboveItsOwnWeight) {
    // The two cutoffs lie on either side of 0.466, the weight a voxel gives itself at unchanged
    // size. The cutoff applies per pass, not to the product of the three: 0.466 > 0.4 holds each
    // time, although 0.466 cubed is only about 0.1. At 0.5 the first pass already drops the voxel.
    for (const float cutoff : {0.4f, 0.5f}) {
        OwnedFrame src(2, 2, 2), out;
        ASSERT_EQ(zova_frame_set_voxel(&src.f, 5, 6, 7, rgb(200, 100, 50)), ZOVA_SUCCESS);
        ASSERT_EQ(zova_frame_resampled(&src.f, 2, 2, 2, &out.f, cutoff), ZOVA_SUCCESS);
        if (cutoff < 0.466f) {
            EXPECT_EQ(voxel_at(out.f, 5, 6, 7), rgb(200, 100, 50));
            EXPECT_EQ(zova_frame_get_num_voxels(&out.f), 1u);  // neighbours weigh 0.267
        } else {
            EXPECT_EQ(zova_frame_get_num_bricks(&out.f), 0u);
        }
    }
    // A uniformly coloured solid block keeps its colour exactly inside.
    OwnedFrame solid(2, 2, 2), out;
    for (uint32_t z = 2; z < 14; z++)
        for (uint32_t y = 2; y < 14; y++)
            for (uint32_t x = 2; x < 14; x++)
                ASSERT_EQ(zova_frame_set_voxel(&solid.f, x, y, z, rgb(13, 77, 201)), ZOVA_SUCCESS);
    ASSERT_EQ(zova_frame_resampled(&solid.f, 2, 2, 2, &out.f, 0.25f), ZOVA_SUCCESS);
    // The block spans 2 to 13, but only 3 to 12 is checked, where both direct neighbours on each
    // axis are filled.
    for (uint32_t z = 3; z < 13; z++)
        for (uint32_t y = 3; y < 13; y++)
            for (uint32_t x = 3; x < 13; x++)
                ASSERT_EQ(voxel_at(out.f, x, y, z), rgb(13, 77, 201));
}

TEST(FrameResample, FillsVoxelsReachedOnlyFromTheNextBrick) {
    // Output voxel 7 along x has taps 6 to 9; only the brick of 8 and 9 holds voxels.
    OwnedFrame src(2, 1, 1), out;
    ZOVAbrick full;
    for (uint32_t& v : full.voxels)
        v = rgb(40, 50, 60);
    // Brick 1 along x holds voxels 8 to 15; brick 0 stays empty.
    ASSERT_EQ(zova_frame_set_brick(&src.f, 1, 0, 0, &full), ZOVA_SUCCESS);
    ASSERT_EQ(zova_frame_resampled(&src.f, 2, 1, 1, &out.f, 0.25f), ZOVA_SUCCESS);
    // Of voxel 7's taps, 8 and 9 are filled and weigh 0.267 and about 0, which just exceeds 0.25.
    // Voxel 6 reaches only voxel 8, through its last tap of weight about 0, so it stays empty.
    EXPECT_EQ(voxel_at(out.f, 7, 4, 4), rgb(40, 50, 60));
    EXPECT_EQ(voxel_at(out.f, 6, 4, 4), 0u);
}

TEST(FrameResample, EmptyFramesAndDimensions) {
    struct Case {
        uint32_t from[3];
        int32_t to[3];
    };
    // A zero dimension is valid, on the source or the target side, and must succeed with a frame
    // of the requested size and no bricks. The first case has no zero dimension, just a source
    // without voxels.
    for (const Case c : {Case{{2, 2, 2}, {3, 1, 2}}, Case{{0, 2, 2}, {2, 2, 2}},
                         Case{{2, 2, 2}, {0, 3, 1}}, Case{{1, 1, 1}, {1, 0, 0}}}) {
        OwnedFrame src(c.from[0], c.from[1], c.from[2]), out;
        ASSERT_EQ(zova_frame_resampled(&src.f, c.to[0], c.to[1], c.to[2], &out.f, 0.25f),
                  ZOVA_SUCCESS);
        EXPECT_EQ(out.f.width, static_cast<uint32_t>(c.to[0]));
        EXPECT_EQ(out.f.height, static_cast<uint32_t>(c.to[1]));
        EXPECT_EQ(out.f.depth, static_cast<uint32_t>(c.to[2]));
        EXPECT_EQ(zova_frame_get_num_bricks(&out.f), 0u);
    }
}

TEST(FrameResample, RejectsBadDimensionsLeavingOutUntouched) {
    OwnedFrame src(1, 1, 1);
    ASSERT_EQ(zova_frame_set_voxel(&src.f, 1, 1, 1, rgb(1, 1, 1)), ZOVA_SUCCESS);
    const int32_t kBig = std::numeric_limits<int32_t>::max();
    struct Case {
        int32_t w, h, d;
    };
    // Besides negative sizes, these cover brick counts that are too large: 65536 * 65536 is 2^32,
    // one more than 32 bits can hold, and the cube of kBig overflows 64 bits as well.
    for (const Case c :
         {Case{-1, 1, 1}, Case{1, -8, 1}, Case{1, 1, std::numeric_limits<int32_t>::min()},
          Case{65536, 65536, 1}, Case{kBig, kBig, kBig}}) {
        ZOVAframe out;
        // A recognisable fill, copied to `before`, so that a write to the output on the failure
        // path shows up in the comparison.
        std::memset(&out, 0x5A, sizeof(out));
        const ZOVAframe before = out;
        ZOVAerror status = ZOVA_SUCCESS;
        const std::string log = zova_test::output_of(
            [&] { status = zova_frame_resampled(&src.f, c.w, c.h, c.d, &out, 0.25f); });
        EXPECT_EQ(status, ZOVA_ERROR_INVALID_ARGUMENTS) << c.w << " " << c.h << " " << c.d;
        // rfind with start position 0 can match only at the beginning, so this checks that the log
        // starts with the prefix.
        EXPECT_EQ(log.rfind("ZOVA ERROR: ", 0), 0u);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);
    }
}

}  // namespace
