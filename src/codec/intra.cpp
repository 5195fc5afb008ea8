// Intra brick codec: occupancy runs, a palette of centroids, one palette
// index per filled voxel.
#include <cstring>

#include <zova/codec.h>

#include "codec/assignment_reader.hpp"
#include "codec/byte_scale.hpp"
#include "codec/occupancy_mask.hpp"
#include "codec/occupancy_runs.hpp"
#include "codec/quantize_colors.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"

extern "C" {

ZOVAerror zova_brick_encode_intra(const ZOVAbrick* brick, ZOVAbufferWriter* out,
                                  uint8_t vqMaxCentroids, float vqRangeCutoff) {
    ZOVA_REQUIRE(brick);
    ZOVA_REQUIRE(out);
    const zova::BrickMask filled = zova::occupancy_mask(brick->voxels);
    uint8_t runs[zova::kMaxRunBytes];
    const uint32_t numRuns = zova::build_runs(filled, runs);

    float points[3 * ZOVA_BRICK_LEN];
    uint32_t numFilled = 0;
    zova::for_each_set_bit(filled, [&](uint32_t i) {
        const uint32_t v = brick->voxels[i];
        points[3 * numFilled + 0] = zova::byte_scaled(static_cast<int32_t>(v >> 24));
        points[3 * numFilled + 1] = zova::byte_scaled(static_cast<int32_t>((v >> 16) & 0xFF));
        points[3 * numFilled + 2] = zova::byte_scaled(static_cast<int32_t>((v >> 8) & 0xFF));
        numFilled++;
    });

    uint8_t numCentroids = 0;
    float centroids[3 * 255];
    uint8_t assignments[ZOVA_BRICK_LEN];
    zova::quantize_colors(numFilled, points, vqMaxCentroids, &numCentroids, centroids, assignments,
                          vqRangeCutoff);
    uint8_t centroidBytes[3 * 255];
    for (uint32_t i = 0; i < 3u * numCentroids; i++)
        centroidBytes[i] = zova::scaled_to_byte(centroids[i] * 255.0f);

    ZOVA_TRY(zova_buffer_writer_write(out, numRuns, runs));
    ZOVA_TRY(zova_buffer_writer_put(out, numCentroids));
    ZOVA_TRY(zova_buffer_writer_write(out, 3u * numCentroids, centroidBytes));
    return zova_buffer_writer_write(out, numFilled, assignments);
}

ZOVAerror zova_brick_decode_intra(ZOVAbufferReader* in, ZOVAbrick* out) {
    ZOVA_REQUIRE(in);
    ZOVA_REQUIRE(out);
    std::memset(out->voxels, 0, sizeof(out->voxels));
    zova::BrickMask filled;
    ZOVA_TRY(zova::read_runs(in, &filled));

    uint8_t numCentroids = 0;
    ZOVA_TRY(zova_buffer_reader_get(in, &numCentroids));
    uint8_t centroidBytes[3 * 255];
    ZOVA_TRY(zova_buffer_reader_read(in, 3u * numCentroids, centroidBytes));
    uint32_t palette[255];
    for (uint32_t i = 0; i < numCentroids; i++) {
        palette[i] = uint32_t{centroidBytes[3 * i]} << 24 |
                     uint32_t{centroidBytes[3 * i + 1]} << 16 |
                     uint32_t{centroidBytes[3 * i + 2]} << 8 | ZOVA_VOXEL_ALPHA_MASK;
    }

    uint8_t assignments[ZOVA_BRICK_LEN];
    const uint32_t numFilled = zova::count_bits(filled);
    ZOVA_TRY(zova::read_assignments(in, numFilled, numCentroids, assignments));
    uint32_t k = 0;
    zova::for_each_set_bit(filled, [&](uint32_t i) { out->voxels[i] = palette[assignments[k++]]; });
    return ZOVA_SUCCESS;
}

}  // extern "C"
