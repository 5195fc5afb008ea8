// Mean-split colour quantiser: reduces up to 512 colour points (or colour
// differences) to at most 255 centroids.
#pragma once

#include <cmath>
#include <cstdint>

// Size of the box table; at most 255 boxes are ever made.
#define ZOVA_VQ_MAX_BOXES 256

namespace zova {

inline constexpr uint32_t kMaxQuantizerPoints = 512;

// `points` holds numPoints (at most 512) red, green, blue triples. Writes the
// centroid count n (1 to 255) to *outNumCentroids, n triples to outCentroids
// (room for 255) and the centroid index of each point, in input order, to
// outAssignments. Centroids come largest box first. Uses only stack memory.
void quantize_colors(uint32_t numPoints, const float* points, uint8_t vqMaxCentroids,
                     uint8_t* outNumCentroids, float* outCentroids, uint8_t* outAssignments,
                     float rangeCutoff);

// A centroid value already scaled to 0-255, as a byte: rounded half away from
// zero, NaN (the mean of an empty box) as 0, clamped to the byte range.
inline uint8_t scaled_to_byte(float scaled) {
    if (!(scaled > 0.0f))
        return 0;
    const float rounded = std::round(scaled);
    return rounded >= 255.0f ? 255 : static_cast<uint8_t>(rounded);
}

}  // namespace zova
