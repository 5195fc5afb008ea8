// Intra brick codec: occupancy runs, a palette of centroids, one palette
// index per filled voxel.
#include <cstring>

#include <zova/codec.h>

#include "codec/assignment_reader.hpp"
#include "codec/brick_fill.hpp"
#include "codec/byte_scale.hpp"
#include "codec/intra_encode.hpp"
#include "codec/occupancy_mask.hpp"
#include "codec/occupancy_runs.hpp"
#include "codec/quantize_colors.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"

namespace zova {

namespace {

// A centroid's bytes as a decoded voxel: colour with full alpha.
uint32_t palette_voxel(const uint8_t* rgb) {
    // Each byte is widened before shifting: as a promoted int, a red of 128 or more would not fit
    // once shifted by 24.
    return uint32_t{rgb[0]} << 24 | uint32_t{rgb[1]} << 16 | uint32_t{rgb[2]} << 8 |
           ZOVA_VOXEL_ALPHA_MASK;
}

// Colours the k-th filled voxel of a cleared brick with centroid
// assignments[k], as the decoder does and the encoder's reconstruction must.
void fill_intra_brick(uint32_t* voxels, const BrickMask& filled, const uint8_t* centroidBytes,
                      uint32_t numCentroids, const uint8_t* assignments) {
    // A byte-sized count never exceeds 255. Only the first numCentroids entries are set, so every
    // assignment must be below that.
    uint32_t palette[255];
    for (uint32_t c = 0; c < numCentroids; c++)
        palette[c] = palette_voxel(centroidBytes + 3 * c);
    expand_palette(cpu_level(), voxels, filled, palette, numCentroids, assignments);
}

}  // namespace

ZOVAerror encode_intra(const ZOVAbrick* brick, ZOVAbufferWriter* out, uint8_t vqMaxCentroids,
                       float vqRangeCutoff, BrickReconstruction* recon) {
    const BrickMask filled = occupancy_mask(brick->voxels);
    uint8_t runs[kMaxRunBytes];
    const uint32_t numRuns = build_runs(filled, runs);

    float points[3 * ZOVA_BRICK_LEN];
    uint32_t numFilled = 0;
    // Points are packed in mask order, so assignments[k] from the quantiser belongs to the k-th
    // set bit, the order the decoder walks in.
    for_each_set_bit(filled, [&](uint32_t i) {
        const uint32_t v = brick->voxels[i];
        points[3 * numFilled + 0] = byte_scaled(static_cast<int32_t>(v >> 24));
        points[3 * numFilled + 1] = byte_scaled(static_cast<int32_t>((v >> 16) & 0xFF));
        points[3 * numFilled + 2] = byte_scaled(static_cast<int32_t>((v >> 8) & 0xFF));
        numFilled++;
    });

    uint8_t numCentroids = 0;
    float centroids[3 * 255];
    uint8_t assignments[ZOVA_BRICK_LEN];
    quantize_colors(numFilled, points, vqMaxCentroids, &numCentroids, centroids, assignments,
                    vqRangeCutoff);
    // The reconstruction below uses these bytes rather than the float centroids, because the bytes
    // are all a decoder gets to see.
    uint8_t centroidBytes[3 * 255];
    for (uint32_t i = 0; i < 3u * numCentroids; i++)
        centroidBytes[i] = scaled_to_byte(centroids[i] * 255.0f);

    if (recon != nullptr) {
        // fill_intra_brick writes filled voxels only; without the clear, old contents would show
        // through in the empty ones.
        std::memset(recon->brick->voxels, 0, sizeof(recon->brick->voxels));
        fill_intra_brick(recon->brick->voxels, filled, centroidBytes, numCentroids, assignments);
        recon->filled = filled;
    }

    // Decoding reads these parts in this same order. The number of assignments is not stored, as
    // it follows from the runs: 100 filled voxels and 4 centroids take 1 + 12 + 100 bytes after
    // the runs. A failed write returns at once, with the reconstruction already built.
    ZOVA_TRY(zova_buffer_writer_write(out, numRuns, runs));
    ZOVA_TRY(zova_buffer_writer_put(out, numCentroids));
    ZOVA_TRY(zova_buffer_writer_write(out, 3u * numCentroids, centroidBytes));
    return zova_buffer_writer_write(out, numFilled, assignments);
}

}  // namespace zova

extern "C" {

ZOVAerror zova_brick_encode_intra(const ZOVAbrick* brick, ZOVAbufferWriter* out,
                                  uint8_t vqMaxCentroids, float vqRangeCutoff) {
    ZOVA_REQUIRE(brick);
    ZOVA_REQUIRE(out);
    return zova::encode_intra(brick, out, vqMaxCentroids, vqRangeCutoff, nullptr);
}

ZOVAerror zova_brick_decode_intra(ZOVAbufferReader* in, ZOVAbrick* out) {
    ZOVA_REQUIRE(in);
    ZOVA_REQUIRE(out);
    // Cleared before anything is read, so a read that fails leaves an empty brick, not the
    // caller's old voxels.
    std::memset(out->voxels, 0, sizeof(out->voxels));
    zova::BrickMask filled;
    ZOVA_TRY(zova::read_runs(in, &filled));

    uint8_t numCentroids = 0;
    ZOVA_TRY(zova_buffer_reader_get(in, &numCentroids));
    uint8_t centroidBytes[3 * 255];
    ZOVA_TRY(zova_buffer_reader_read(in, 3u * numCentroids, centroidBytes));
    uint8_t assignments[ZOVA_BRICK_LEN];
    // At most 512, the capacity of assignments, since the mask has one bit per voxel.
    const uint32_t numFilled = zova::count_bits(filled);
    ZOVA_TRY(zova::read_assignments(in, numFilled, numCentroids, assignments));
    zova::fill_intra_brick(out->voxels, filled, centroidBytes, numCentroids, assignments);
    return ZOVA_SUCCESS;
}

}  // extern "C"
