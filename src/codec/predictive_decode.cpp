// Predictive brick decoding: the prediction from the previous frame, flipped
// where the occupancy changed, with quantised colour differences added.
#include <zova/codec.h>

#include "codec/assignment_reader.hpp"
#include "codec/brick_fill.hpp"
#include "codec/occupancy_mask.hpp"
#include "codec/occupancy_runs.hpp"
#include "codec/predictive.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"

namespace zova {

ZOVAerror decode_predictive_on(CpuLevel level, ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx,
                               uint32_t by, uint32_t bz, const ZOVAframe* prevFrame,
                               MotionVector offsets) {
    const SourceRegion region = locate_source_region(prevFrame, bx, by, bz, offsets);
    uint32_t list[ZOVA_BRICK_LEN];
    BrickMask filled;
    const uint32_t listLength = gather_source_region(level, region, out->voxels, list, &filled);

    BrickMask flips;
    ZOVA_TRY(read_runs(in, &flips));
    // A flipped voxel's bit is read back from its alpha, which stays exact
    // for a reference frame whose alphas are neither 0 nor 255.
    const uint32_t numFilled = flip_alphas(level, out->voxels, &filled, flips);

    uint8_t numCentroids = 0;
    ZOVA_TRY(zova_buffer_reader_get(in, &numCentroids));
    uint8_t centroids[4 * 255];
    ZOVA_TRY(zova_buffer_reader_read(in, 4u * numCentroids, centroids));
    uint8_t assignments[ZOVA_BRICK_LEN];
    ZOVA_TRY(read_assignments(in, numFilled, numCentroids, assignments));
    add_residuals(level, out->voxels, filled, list, listLength, centroids, numCentroids,
                  assignments);
    return ZOVA_SUCCESS;
}

ZOVAerror decode_predictive_with_offsets(ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx,
                                         uint32_t by, uint32_t bz, const ZOVAframe* prevFrame,
                                         MotionVector offsets) {
    return decode_predictive_on(cpu_level(), in, out, bx, by, bz, prevFrame, offsets);
}

}  // namespace zova

extern "C" {

ZOVAerror zova_brick_decode_predictive(ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx,
                                       uint32_t by, uint32_t bz, const ZOVAframe* prevFrame) {
    ZOVA_REQUIRE(in);
    ZOVA_REQUIRE(out);
    ZOVA_REQUIRE(prevFrame);
    uint8_t vector[3];
    ZOVA_TRY(zova_buffer_reader_read(in, 3, vector));
    const zova::MotionVector offsets{vector[0] - 128, vector[1] - 128, vector[2] - 128};
    return zova::decode_predictive_with_offsets(in, out, bx, by, bz, prevFrame, offsets);
}

}  // extern "C"
