// Predictive brick encoding: search a motion vector, then code the brick as
// occupancy flips and quantised colour differences against the previous
// frame, or fall back to intra when the prediction misses too much.
#include <cmath>

#include <zova/codec.h>

#include "codec/brick_fill.hpp"
#include "codec/intra_encode.hpp"
#include "codec/motion_search.hpp"
#include "codec/occupancy_mask.hpp"
#include "codec/occupancy_runs.hpp"
#include "codec/predictive_encode.hpp"
#include "codec/quantize_colors.hpp"
#include "codec/source_region.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"

namespace zova {
namespace {

// The fallback where a decoder reads the prediction otherwise than the
// encoder: decode the bytes just written.
ZOVAerror decode_written(const ZOVAbufferWriter* out, uint64_t start, uint32_t bx, uint32_t by,
                         uint32_t bz, const ZOVAframe* prevFrame, BrickReconstruction* recon) {
    ZOVAbufferReader reader;
    ZOVA_TRY(zova_buffer_reader_create(&reader, out->buf + start, out->len - start));
    ZOVA_TRY(zova_brick_decode_predictive(&reader, recon->brick, bx, by, bz, prevFrame));
    recon->filled = occupancy_mask(recon->brick->voxels);
    return ZOVA_SUCCESS;
}

}  // namespace

ZOVAerror encode_predictive(const ZOVAbrick* brick, uint32_t bx, uint32_t by, uint32_t bz,
                            ZOVAbufferWriter* out, const ZOVAframe* prevFrame,
                            const BrickMask* prevMasks, uint32_t motionVectors,
                            uint8_t vqMaxCentroids, float vqRangeCutoff, uint8_t* isIntra,
                            BrickReconstruction* recon) {
    const uint64_t start = out->writePos;
    const zova::BrickMask filled = zova::occupancy_mask(brick->voxels);
    const uint32_t numFilled = zova::count_bits(filled);
    // With fewer than two filled voxels no prediction can miss fewer than
    // half of them, so skip the search.
    if (numFilled < 2) {
        *isIntra = 1;
        return encode_intra(brick, out, vqMaxCentroids, vqRangeCutoff, recon);
    }

    zova::MotionVector vector{0, 0, 0};
    zova::SourceRegion region;
    if (motionVectors == ZOVA_MOTION_VECTORS_FAST || motionVectors == ZOVA_MOTION_VECTORS_FULL) {
        zova::MotionSearch search;
        zova::motion_search_init(&search, brick, filled, bx, by, bz, prevFrame, prevMasks);
        vector = zova::motion_search(&search, motionVectors);
        region = zova::motion_source_region(&search, vector);
    } else {
        region = zova::locate_source_region(prevFrame, bx, by, bz, vector);
    }

    const CpuLevel level = cpu_level();
    uint32_t prediction[ZOVA_BRICK_LEN];
    uint32_t list[ZOVA_BRICK_LEN];
    zova::BrickMask predicted;
    const uint32_t listLength =
        zova::gather_source_region(level, region, prediction, list, &predicted);
    const zova::BrickMask changed = filled ^ predicted;
    if (zova::count_bits(changed) >= numFilled / 2) {
        *isIntra = 1;
        return encode_intra(brick, out, vqMaxCentroids, vqRangeCutoff, recon);
    }
    *isIntra = 0;

    uint8_t runs[zova::kMaxRunBytes];
    const uint32_t numRuns = zova::build_runs(changed, runs);

    // Filled source voxels with colour predict themselves; the others borrow
    // the k-th source colour, which follows the surface.
    float residuals[3 * ZOVA_BRICK_LEN];
    colour_residuals(level, brick->voxels, filled, prediction, list, listLength, residuals);

    uint8_t numCentroids = 0;
    float centroids[3 * 255];
    uint8_t assignments[ZOVA_BRICK_LEN];
    // Residuals span twice the range of colours.
    zova::quantize_colors(numFilled, residuals, vqMaxCentroids, &numCentroids, centroids,
                          assignments, vqRangeCutoff + vqRangeCutoff);
    uint8_t centroidBytes[4 * 255];
    for (uint32_t c = 0; c < numCentroids; c++) {
        uint8_t signs = 0;
        for (uint32_t ch = 0; ch < 3; ch++) {
            const float d = centroids[3 * c + ch];
            centroidBytes[4 * c + ch] = zova::scaled_to_byte(std::fabs(d * 255.0f));
            signs |= static_cast<uint8_t>(!(d > 0.0f) << ch);
        }
        centroidBytes[4 * c + 3] = signs;
    }

    const uint8_t vectorBytes[3] = {static_cast<uint8_t>(vector.x + 128),
                                    static_cast<uint8_t>(vector.y + 128),
                                    static_cast<uint8_t>(vector.z + 128)};
    ZOVA_TRY(zova_buffer_writer_write(out, 3, vectorBytes));
    ZOVA_TRY(zova_buffer_writer_write(out, numRuns, runs));
    ZOVA_TRY(zova_buffer_writer_put(out, numCentroids));
    ZOVA_TRY(zova_buffer_writer_write(out, 4u * numCentroids, centroidBytes));
    ZOVA_TRY(zova_buffer_writer_write(out, numFilled, assignments));
    if (recon == nullptr)
        return ZOVA_SUCCESS;

    // The decoder's own steps on the prediction: flip the changed alphas,
    // then add each filled voxel's centroid to its reference. Built on the
    // stack and stored once: the reconstruction's memory is cold, and reading
    // back what was just stored there would wait for the store.
    BrickMask decodedFilled = predicted;
    flip_alphas(level, prediction, &decodedFilled, changed);
    // A reference alpha other than 0 and 0xFF leaves a flipped voxel filled,
    // and the decoder then reads another count of assignments: decode the
    // bytes just written instead.
    if (decodedFilled != filled)
        return decode_written(out, start, bx, by, bz, prevFrame, recon);
    add_residuals(level, prediction, filled, list, listLength, centroidBytes, numCentroids,
                  assignments);
    store_reconstruction(recon, prediction, filled);
    return ZOVA_SUCCESS;
}

}  // namespace zova

extern "C" {

ZOVAerror zova_brick_encode_predictive(const ZOVAbrick* brick, uint32_t bx, uint32_t by,
                                       uint32_t bz, ZOVAbufferWriter* out,
                                       const ZOVAframe* prevFrame, uint32_t motionVectors,
                                       uint8_t vqMaxCentroids, float vqRangeCutoff,
                                       uint8_t* isIntra) {
    ZOVA_REQUIRE(brick);
    ZOVA_REQUIRE(out);
    ZOVA_REQUIRE(prevFrame);
    ZOVA_REQUIRE(isIntra);
    return zova::encode_predictive(brick, bx, by, bz, out, prevFrame, nullptr, motionVectors,
                                   vqMaxCentroids, vqRangeCutoff, isIntra, nullptr);
}

}  // extern "C"
