/*
 * Checks zova::quantize_colors against a plain reference and on inputs where splitting has no
 * natural end, and checks the byte scaling helpers separately. Random points go through quantize,
 * which wraps the library call, and through reference_quantize, which finds the same splits by
 * full scans; box count, centroid bits and assignments must all agree. Centroids are rounded float
 * sums, so the order in which points are swapped and added is part of the expected result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "codec/byte_scale.hpp"
#include "codec/quantize_colors.hpp"

namespace {

struct Result {
    uint8_t n = 0;
    std::vector<float> centroids;
    std::vector<uint8_t> assignments;
};

// The mean split written plainly: every pass rescans all boxes and channels,
// and the boxes are ordered with a stable insertion sort.
Result reference_quantize(const std::vector<float>& points, uint32_t maxCentroids, float cutoff) {
    struct P {
        float c[3];
        // Keeps the point's place in the input, since partitioning moves the points about and
        // assignments are reported in input order.
        uint32_t index;
    };
    struct Box {
        uint32_t start, count;
        float range[3], mean[3];
    };
    const auto numPoints = static_cast<uint32_t>(points.size() / 3);
    std::vector<P> pts;
    for (uint32_t i = 0; i < numPoints; i++)
        pts.push_back({{points[3 * i], points[3 * i + 1], points[3 * i + 2]}, i});
    // A limit of 0 acts like 1, because all points start out in one box.
    const uint32_t target = maxCentroids > 1 ? maxCentroids : 1;
    std::vector<Box> boxes{{0, numPoints, {-1, 0, 0}, {0, 0, 0}}};
    std::vector<bool> stale{true};
    for (;;) {
        for (size_t b = 0; b < boxes.size(); b++) {
            if (!stale[b])
                continue;
            stale[b] = false;
            Box& box = boxes[b];
            for (int c = 0; c < 3; c++) {
                if (box.count == 0) {
                    // An empty box can never be picked for a split: best starts at the same
                    // -infinity and is compared with a strict >. Its NaN mean still goes out as a
                    // centroid.
                    box.range[c] = -std::numeric_limits<float>::infinity();
                    box.mean[c] = std::numeric_limits<float>::quiet_NaN();
                    continue;
                }
                float lo = pts[box.start].c[c], hi = lo, sum = 0.0f;
                for (uint32_t i = box.start; i < box.start + box.count; i++) {
                    lo = std::min(lo, pts[i].c[c]);
                    hi = std::max(hi, pts[i].c[c]);
                    sum += pts[i].c[c];
                }
                box.range[c] = hi - lo;
                box.mean[c] = sum / static_cast<float>(box.count);
            }
        }
        if (boxes.size() == target)
            break;
        // The strict > below makes the earliest box, then the lowest channel, win among equal
        // ranges. A NaN range never wins, which leaves bestBox at -1 when there is nothing else.
        float best = -std::numeric_limits<float>::infinity();
        int bestBox = -1, bestChannel = -1;
        for (size_t b = 0; b < boxes.size(); b++)
            for (int c = 0; c < 3; c++)
                if (boxes[b].range[c] > best) {
                    best = boxes[b].range[c];
                    bestBox = static_cast<int>(b);
                    bestChannel = c;
                }
        if (bestBox < 0 || best <= cutoff)
            break;
        Box& box = boxes[bestBox];
        const float m = box.mean[bestChannel];
        // Signed and 64 bits wide because h starts one before the box, at -1 when start is 0.
        // Channel values 4, 1, 1 have mean 2 and are swapped to 1, 1, 4 with h ending at 1, so the
        // box keeps two points and the new box takes one.
        int64_t h = int64_t{box.start} - 1;
        for (uint32_t i = box.start; i < box.start + box.count; i++)
            if (pts[i].c[bestChannel] < m)
                std::swap(pts[++h], pts[i]);
        // Read before count shrinks, as the new box runs up to the old end. The reference box must
        // not be used after the push_back, which may reallocate the vector.
        const uint32_t end = box.start + box.count;
        box.count = static_cast<uint32_t>(h + 1 - box.start);
        stale[bestBox] = true;
        boxes.push_back({static_cast<uint32_t>(h + 1), end - static_cast<uint32_t>(h + 1), {}, {}});
        stale.push_back(true);
    }
    // Orders boxes by falling point count. Only a strictly larger count moves forward, so equal
    // boxes stay in the order they were created.
    for (size_t i = 1; i < boxes.size(); i++)
        for (size_t j = i; j > 0 && boxes[j].count > boxes[j - 1].count; j--)
            std::swap(boxes[j], boxes[j - 1]);
    Result r;
    r.n = static_cast<uint8_t>(boxes.size());
    r.assignments.resize(numPoints);
    for (size_t b = 0; b < boxes.size(); b++) {
        for (int c = 0; c < 3; c++)
            r.centroids.push_back(boxes[b].mean[c]);
        for (uint32_t i = boxes[b].start; i < boxes[b].start + boxes[b].count; i++)
            r.assignments[pts[i].index] = static_cast<uint8_t>(b);
    }
    return r;
}

// Offers room for 255 centroids, the most a uint8_t limit can ask for, then trims to the count
// returned. Assignments are prefilled with 0xEE rather than 0, since 0 is the index of the fullest
// box and would hide entries left unwritten.
Result quantize(const std::vector<float>& points, uint8_t maxCentroids, float cutoff) {
    Result r;
    r.centroids.assign(3 * 255, 0.0f);
    r.assignments.assign(points.size() / 3, 0xEE);
    zova::quantize_colors(static_cast<uint32_t>(points.size() / 3), points.data(), maxCentroids,
                          &r.n, r.centroids.data(), r.assignments.data(), cutoff);
    r.centroids.resize(3u * r.n);
    return r;
}

// Compares bytes because empty boxes have NaN centroids, which would be unequal to themselves
// under ==.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// The quantiser keeps a heap of splittable boxes and sorts by counting; the
// result must be bit for bit that of the plain scan.
TEST(QuantizeColors, MatchesPlainMeanSplit) {
    std::mt19937 rng(5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float cutoffs[] = {0.0f, 0.05f, 0.1f, 0.3f, 1.0f, -0.5f, nan};
    const uint8_t limits[] = {0, 1, 2, 3, 7, 16, 64, 255};
    for (int t = 0; t < 400; t++) {
        // Every tenth round has 0 to 3 points, so empty and tiny inputs come up often; the others
        // have up to 512.
        const uint32_t numPoints = t % 10 == 0 ? rng() % 4 : rng() % 513;
        // Few levels give duplicates and ties; signed values mimic residuals.
        const uint32_t levels = 2 + rng() % (t % 3 == 0 ? 4 : 255);
        const bool residual = rng() & 1;
        std::vector<float> points;
        for (uint32_t i = 0; i < 3 * numPoints; i++) {
            float v = static_cast<float>(rng() % levels) * (255.0f / (levels - 1)) / 255.0f;
            if (residual)
                v = v - static_cast<float>(rng() % levels) * (255.0f / (levels - 1)) / 255.0f;
            points.push_back(v);
        }
        const uint8_t limit = limits[rng() % std::size(limits)];
        const float cutoff = cutoffs[rng() % std::size(cutoffs)];
        const Result want = reference_quantize(points, limit, cutoff);
        const Result got = quantize(points, limit, cutoff);
        ASSERT_EQ(got.n, want.n) << t;
        ASSERT_TRUE(same_bits(got.centroids, want.centroids)) << t;
        ASSERT_EQ(got.assignments, want.assignments) << t;
    }
}

TEST(QuantizeColors, AlwaysEnds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> points;
        uint8_t limit;
        float cutoff;
        uint8_t n;
    };
    const Case cases[] = {
        {"no points, NaN cutoff", {}, 255, nan, 1},
        {"no points, negative cutoff", {}, 255, -1.0f, 1},
        // Nothing is ever at or below a NaN cutoff, so boxes split until the limit.
        {"NaN cutoff splits up to the limit", {0.1f, 0.1f, 0.1f, 0.9f, 0.1f, 0.1f}, 200, nan, 200},
        {"equal points, negative cutoff", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 255, -inf, 255},
        {"NaN points are never split", {nan, nan, nan, nan, nan, nan}, 255, 0.0f, 1},
    };
    // Equal points with a cutoff of -infinity show why the limit matters: their range 0 stays
    // above the cutoff, and each split yields one empty box and one with all the points, until 255
    // boxes exist.
    for (const Case& c : cases) {
        const Result r = quantize(c.points, c.limit, c.cutoff);
        EXPECT_EQ(r.n, c.n) << c.name;
        for (uint8_t a : r.assignments)
            EXPECT_LT(a, r.n) << c.name;
    }
}

TEST(QuantizeColors, ScaledToByte) {
    // Halves round up: 0.5 gives 1 and 254.5 gives 255, where rounding to even would give 0 and
    // 254. Values outside 0 to 255 are clamped, and NaN becomes 0.
    const struct {
        float in;
        uint8_t out;
    } cases[] = {{0.0f, 0},     {0.49f, 0},    {0.5f, 1},
                 {1.5f, 2},     {254.5f, 255}, {255.0f, 255},
                 {300.0f, 255}, {-3.0f, 0},    {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(zova::scaled_to_byte(c.in), c.out) << c.in;
}

// The encoders look quotients up instead of dividing: every entry must be the
// quotient a division at run time gives.
TEST(QuantizeColors, ByteScaleTableEqualsDivision) {
    volatile float divisor = 255.0f;  // keeps the division at run time
    for (int32_t d = -255; d <= 255; d++) {
        const float want = static_cast<float>(d) / divisor;
        // The table is shifted by 255 to take negative differences: -255 is entry 0, 0 is entry
        // 255 and 255 is entry 510.
        ASSERT_EQ(std::memcmp(&want, &zova::kByteScale.quotient[d + 255], sizeof(float)), 0) << d;
        ASSERT_EQ(zova::byte_scaled(d), want) << d;
    }
}
