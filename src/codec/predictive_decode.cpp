// Predictive brick decoding: the prediction from the previous frame, flipped
// where the occupancy changed, with quantised colour differences added.
#include <algorithm>

#include <zova/codec.h>

#include "codec/assignment_reader.hpp"
#include "codec/occupancy_mask.hpp"
#include "codec/occupancy_runs.hpp"
#include "codec/predictive.hpp"
#include "codec/residual_add.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"

namespace zova {

ZOVAerror decode_predictive_with_offsets(ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx,
                                         uint32_t by, uint32_t bz, const ZOVAframe* prevFrame,
                                         MotionVector offsets) {
    const SourceRegion region = locate_source_region(prevFrame, bx, by, bz, offsets);
    uint32_t list[ZOVA_BRICK_LEN];
    BrickMask filled;
    const uint32_t listLength = gather_source_region(region, out->voxels, list, &filled);

    BrickMask flips;
    ZOVA_TRY(read_runs(in, &flips));
    // Flipping only the alpha byte keeps the colour of a voxel that became
    // empty: readers of occupancy look at alpha alone. A flipped voxel's bit
    // is read back from its alpha, which stays exact for a reference frame
    // whose alphas are neither 0 nor 255.
    for_each_set_bit(flips, [&](uint32_t i) {
        out->voxels[i] ^= ZOVA_VOXEL_ALPHA_MASK;
        const uint64_t bit = uint64_t{1} << (i % 64);
        filled.w[i / 64] = (filled.w[i / 64] & ~bit) | (is_filled(out->voxels[i]) ? bit : 0);
    });

    uint8_t numCentroids = 0;
    ZOVA_TRY(zova_buffer_reader_get(in, &numCentroids));
    uint8_t centroidBytes[4 * 255];
    ZOVA_TRY(zova_buffer_reader_read(in, 4u * numCentroids, centroidBytes));
    PackedDelta deltas[255];
    for (uint32_t c = 0; c < numCentroids; c++) {
        const uint8_t signs = centroidBytes[4 * c + 3];
        int32_t delta[3];
        for (uint32_t ch = 0; ch < 3; ch++) {
            const int32_t magnitude = centroidBytes[4 * c + ch];
            delta[ch] = (signs >> ch) & 1 ? -magnitude : magnitude;
        }
        deltas[c] = pack_delta(delta);
    }

    uint8_t assignments[ZOVA_BRICK_LEN];
    ZOVA_TRY(read_assignments(in, count_bits(filled), numCentroids, assignments));
    uint32_t k = 0;
    for_each_set_bit(filled, [&](uint32_t i) {
        const uint32_t v = out->voxels[i];
        // A voxel with colour bits came from the source; one that is exactly
        // alpha (newly filled, or a black source voxel) takes the list entry.
        uint32_t reference = v;
        if (v <= ZOVA_VOXEL_ALPHA_MASK)
            reference = listLength != 0 ? list[std::min(k, listLength - 1)] : 0;
        out->voxels[i] = add_residual(reference, deltas[assignments[k]]);
        k++;
    });
    return ZOVA_SUCCESS;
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
