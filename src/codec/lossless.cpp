// Lossless brick codec: occupancy runs, then the red, green and blue bytes of
// each filled voxel as differences from the previous filled voxel.
#include <cstring>

#include <zova/codec.h>

#include "codec/occupancy_mask.hpp"
#include "codec/occupancy_runs.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"

extern "C" {

ZOVAerror zova_brick_encode_lossless(const ZOVAbrick* brick, ZOVAbufferWriter* out) {
    ZOVA_REQUIRE(brick);
    ZOVA_REQUIRE(out);
    const zova::BrickMask filled = zova::occupancy_mask(brick->voxels);
    uint8_t runs[zova::kMaxRunBytes];
    const uint32_t numRuns = zova::build_runs(filled, runs);

    uint8_t deltas[3 * ZOVA_BRICK_LEN];
    uint32_t n = 0;
    // Starting from 0 makes the first voxel's deltas its own colour bytes; the decoder's running
    // channels start at 0 to match.
    uint32_t previous = 0;
    zova::for_each_set_bit(filled, [&](uint32_t i) {
        const uint32_t v = brick->voxels[i];
        // Alpha, the low byte, is left out. The cast keeps the difference modulo 256: red going
        // from 250 to 4 is stored as 10, and the decoder's 250 + 10 wraps back to 4.
        for (int shift = 24; shift >= 8; shift -= 8)
            deltas[n++] = static_cast<uint8_t>((v >> shift) - (previous >> shift));
        previous = v;
    });

    ZOVA_TRY(zova_buffer_writer_write(out, numRuns, runs));
    return zova_buffer_writer_write(out, n, deltas);
}

ZOVAerror zova_brick_decode_lossless(ZOVAbufferReader* in, ZOVAbrick* out) {
    ZOVA_REQUIRE(in);
    ZOVA_REQUIRE(out);
    std::memset(out->voxels, 0, sizeof(out->voxels));
    zova::BrickMask filled;
    ZOVA_TRY(zova::read_runs(in, &filled));

    uint8_t deltas[3 * ZOVA_BRICK_LEN];
    // No length is stored: the occupancy alone fixes it, at most 3 * 512 bytes, which fills the
    // buffer exactly.
    ZOVA_TRY(zova_buffer_reader_read(in, 3u * zova::count_bits(filled), deltas));
    uint8_t red = 0, green = 0, blue = 0;
    uint32_t n = 0;
    zova::for_each_set_bit(filled, [&](uint32_t i) {
        red = static_cast<uint8_t>(red + deltas[n]);
        green = static_cast<uint8_t>(green + deltas[n + 1]);
        blue = static_cast<uint8_t>(blue + deltas[n + 2]);
        n += 3;
        // Alpha is not in the stream, so each filled voxel gets full alpha.
        out->voxels[i] = uint32_t{red} << 24 | uint32_t{green} << 16 | uint32_t{blue} << 8 |
                         ZOVA_VOXEL_ALPHA_MASK;
    });
    return ZOVA_SUCCESS;
}

}  // extern "C"
