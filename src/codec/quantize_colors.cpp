#include "codec/quantize_colors.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zova {

namespace {

// Colour and input index in one 16-byte record, moved whole by the split.
struct alignas(16) Point {
    float c[3];
    uint32_t index;
};

struct Box {
    uint32_t start;
    uint32_t count;
    float range[3];
    float mean[3];
    // The channel with the largest range (earliest on a tie) and that range;
    // channel -1 when no range beats negative infinity (an empty box).
    int splitChannel;
    float splitRange;
};

void measure(Box& box, const Point* points) {
    if (box.count == 0) {
        for (int c = 0; c < 3; c++) {
            box.range[c] = -std::numeric_limits<float>::infinity();
            box.mean[c] = std::numeric_limits<float>::quiet_NaN();
        }
    } else {
        // Sums run in f32, point by point in the current order: the centroid
        // bytes depend on this exact rounding. The vector form adds each
        // channel in its own lane, in the same order.
        alignas(16) float lo[4], hi[4], sum[4];
#if defined(__SSE2__)
        __m128 vlo = _mm_set1_ps(std::numeric_limits<float>::infinity());
        __m128 vhi = _mm_set1_ps(-std::numeric_limits<float>::infinity());
        __m128 vsum = _mm_setzero_ps();
        // The index lane is cleared so that its bits never take part.
        const __m128 colourLanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
        for (uint32_t i = box.start; i < box.start + box.count; i++) {
            const __m128 v = _mm_and_ps(_mm_loadu_ps(points[i].c), colourLanes);
            vlo = _mm_min_ps(v, vlo);  // v < lo ? v : lo
            vhi = _mm_max_ps(v, vhi);  // v > hi ? v : hi
            vsum = _mm_add_ps(vsum, v);
        }
        _mm_store_ps(lo, vlo);
        _mm_store_ps(hi, vhi);
        _mm_store_ps(sum, vsum);
#else
        for (int c = 0; c < 3; c++) {
            lo[c] = std::numeric_limits<float>::infinity();
            hi[c] = -std::numeric_limits<float>::infinity();
            sum[c] = 0.0f;
        }
        for (uint32_t i = box.start; i < box.start + box.count; i++) {
            for (int c = 0; c < 3; c++) {
                const float v = points[i].c[c];
                lo[c] = v < lo[c] ? v : lo[c];
                hi[c] = v > hi[c] ? v : hi[c];
                sum[c] += v;
            }
        }
#endif
        for (int c = 0; c < 3; c++) {
            box.range[c] = hi[c] - lo[c];
            box.mean[c] = sum[c] / static_cast<float>(box.count);
        }
    }
    box.splitChannel = -1;
    box.splitRange = -std::numeric_limits<float>::infinity();
    for (int c = 0; c < 3; c++) {
        if (box.range[c] > box.splitRange) {
            box.splitRange = box.range[c];
            box.splitChannel = c;
        }
    }
}

// Max-heap of splittable boxes: largest range first, the lower box index on a
// tie, which is the box a scan in table order would pick.
class SplitQueue {
  public:
    explicit SplitQueue(const Box* boxes) : boxes_(boxes) {}
    bool empty() const { return size_ == 0; }
    uint32_t top() const { return heap_[0]; }

    void push(uint32_t box) {
        if (boxes_[box].splitChannel < 0)
            return;
        uint32_t i = size_++;
        heap_[i] = static_cast<uint8_t>(box);
        while (i > 0 && before(heap_[i], heap_[(i - 1) / 2])) {
            std::swap(heap_[i], heap_[(i - 1) / 2]);
            i = (i - 1) / 2;
        }
    }

    void pop() {
        heap_[0] = heap_[--size_];
        uint32_t i = 0;
        for (;;) {
            const uint32_t l = 2 * i + 1, r = l + 1;
            uint32_t m = i;
            if (l < size_ && before(heap_[l], heap_[m]))
                m = l;
            if (r < size_ && before(heap_[r], heap_[m]))
                m = r;
            if (m == i)
                return;
            std::swap(heap_[i], heap_[m]);
            i = m;
        }
    }

  private:
    bool before(uint32_t a, uint32_t b) const {
        const float ra = boxes_[a].splitRange, rb = boxes_[b].splitRange;
        return ra > rb || (ra == rb && a < b);
    }

    const Box* boxes_;
    uint32_t size_ = 0;
    uint8_t heap_[ZOVA_VQ_MAX_BOXES];
};

}  // namespace

void quantize_colors(uint32_t numPoints, const float* points, uint8_t vqMaxCentroids,
                     uint8_t* outNumCentroids, float* outCentroids, uint8_t* outAssignments,
                     float rangeCutoff) {
    numPoints = std::min(numPoints, kMaxQuantizerPoints);
    Point pts[kMaxQuantizerPoints];
    for (uint32_t i = 0; i < numPoints; i++)
        pts[i] = Point{{points[3 * i], points[3 * i + 1], points[3 * i + 2]}, i};

    const uint32_t target = vqMaxCentroids > 1 ? vqMaxCentroids : 1;
    Box boxes[ZOVA_VQ_MAX_BOXES];
    boxes[0].start = 0;
    boxes[0].count = numPoints;
    measure(boxes[0], pts);
    uint32_t numBoxes = 1;
    SplitQueue queue(boxes);
    queue.push(0);

    // Every pass either stops or adds a box, so the loop ends by `target` at
    // the latest, whatever the cutoff (NaN included) or the points.
    while (numBoxes < target && !queue.empty()) {
        const uint32_t chosen = queue.top();
        Box& box = boxes[chosen];
        if (box.splitRange <= rangeCutoff)
            break;
        queue.pop();
        const int channel = box.splitChannel;
        const float pivot = box.mean[channel];
        const uint32_t end = box.start + box.count;
        uint32_t lowEnd = box.start;
        for (uint32_t i = box.start; i < end; i++) {
            if (pts[i].c[channel] < pivot)
                std::swap(pts[lowEnd++], pts[i]);
        }
        Box& upper = boxes[numBoxes];
        upper.start = lowEnd;
        upper.count = end - lowEnd;
        box.count = lowEnd - box.start;
        measure(box, pts);
        measure(upper, pts);
        queue.push(chosen);
        queue.push(numBoxes);
        numBoxes++;
    }

    // Largest box first, equal counts in table order: a stable counting sort.
    uint8_t order[ZOVA_VQ_MAX_BOXES];
    if (numBoxes == 1) {
        order[0] = 0;
    } else {
        // No box holds more than numPoints, so entries below `lo` are never
        // counted nor read: only the rest is cleared and summed.
        uint16_t firstOfCount[kMaxQuantizerPoints + 2];
        const uint32_t lo = kMaxQuantizerPoints - numPoints;
        std::memset(firstOfCount + lo, 0, (kMaxQuantizerPoints + 2 - lo) * sizeof(uint16_t));
        for (uint32_t b = 0; b < numBoxes; b++)
            firstOfCount[kMaxQuantizerPoints - boxes[b].count + 1]++;
        for (uint32_t c = lo + 1; c < kMaxQuantizerPoints + 2; c++)
            firstOfCount[c] += firstOfCount[c - 1];
        for (uint32_t b = 0; b < numBoxes; b++)
            order[firstOfCount[kMaxQuantizerPoints - boxes[b].count]++] = static_cast<uint8_t>(b);
    }

    *outNumCentroids = static_cast<uint8_t>(numBoxes);
    for (uint32_t i = 0; i < numBoxes; i++) {
        const Box& box = boxes[order[i]];
        for (int c = 0; c < 3; c++)
            outCentroids[3 * i + c] = box.mean[c];
        for (uint32_t p = box.start; p < box.start + box.count; p++)
            outAssignments[pts[p].index] = static_cast<uint8_t>(i);
    }
}

}  // namespace zova
