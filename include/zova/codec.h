/* ZOVA brick codecs: intra (occupancy runs + colour palette), lossless and
 * predictive (motion vector + differences from the previous frame). */
#ifndef ZOVA_CODEC_H
#define ZOVA_CODEC_H

#include <zova/core.h>
#include <zova/format.h>
#include <zova/frame.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encoders append one brick's encoding at the write position of `out`;
 * an encoding carries no length of its own (containers store it). Decoders
 * read one encoding from the read position of `in`, write all 512 voxels of
 * `out` and leave `in` just after the encoding. Decoded voxels are filled
 * with alpha 255, or 0: no codec keeps other alphas. Encoders fail only when
 * `out` cannot grow (ZOVA_ERROR_OUT_OF_MEMORY), leaving in `out` what was
 * written before. Decoders fail with ZOVA_ERROR_FILE_READ when the input
 * ends early and ZOVA_ERROR_INVALID_INPUT when the occupancy runs do not
 * cover exactly 512 voxels or a palette index is out of range; `out` then
 * holds no meaningful brick and the read position is undefined. Calls keep
 * no state: any number may run at once on different outputs. */

/* Intra codec: occupancy runs, a palette of at most `vqMaxCentroids`
 * colours chosen by `vqRangeCutoff` (see ZOVAencodingParams), one palette
 * index per filled voxel. */
ZOVA_API ZOVAerror zova_brick_encode_intra(const ZOVAbrick* brick, ZOVAbufferWriter* out,
                                           uint8_t vqMaxCentroids, float vqRangeCutoff);
ZOVA_API ZOVAerror zova_brick_decode_intra(ZOVAbufferReader* in, ZOVAbrick* out);

/* Lossless codec: occupancy runs, then the red, green and blue of each
 * filled voxel as byte differences from the previous filled voxel. */
ZOVA_API ZOVAerror zova_brick_encode_lossless(const ZOVAbrick* brick, ZOVAbufferWriter* out);
ZOVA_API ZOVAerror zova_brick_decode_lossless(ZOVAbufferReader* in, ZOVAbrick* out);

/* Codes `brick` at map position (bx, by, bz) against `prevFrame`, or falls back
 * to the intra codec; *isIntra tells which was written. `prevFrame` is the
 * frame a decoder will hold (only read); cells outside it or empty give
 * empty voxels. `motionVectors` is a ZOVAmotionVectors mode (other values
 * search nothing). The predicted form (motion vector, the positions whose
 * occupancy differs from the prediction, quantised colour differences) is
 * written when those positions number fewer than half the brick's filled
 * voxels, rounded down, so a brick with fewer than 2 filled voxels is always
 * intra. *isIntra is set even when a write then fails. */
ZOVA_API ZOVAerror zova_brick_encode_predictive(const ZOVAbrick* brick, uint32_t bx, uint32_t by,
                                                uint32_t bz, ZOVAbufferWriter* out,
                                                const ZOVAframe* prevFrame, uint32_t motionVectors,
                                                uint8_t vqMaxCentroids, float vqRangeCutoff,
                                                uint8_t* isIntra);
/* `out` must not be a brick of `prevFrame`. Decodes the predicted brick at
 * map position (bx, by, bz) from `prevFrame` (only read). A voxel that the
 * encoding turns empty keeps its colour bits with alpha 0, so an empty
 * decoded voxel need not be 0; on failure `out` holds a partial brick. */
ZOVA_API ZOVAerror zova_brick_decode_predictive(ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx,
                                                uint32_t by, uint32_t bz,
                                                const ZOVAframe* prevFrame);

/* Decodes one version 1.0 brick: a type byte (0 intra, 1 predictive) and the
 * brick's data, whose predictive motion vector bytes are signed offsets.
 * Those three bytes are rewritten in place into the current form (offset +
 * 128), so that after a successful decode the bytes after the type byte are
 * a current encoding of the same brick: `in` must view writable memory.
 * *isIntra receives 1 for type 0, else 0. A predictive brick needs
 * `prevFrame`. Fails as the current decoders do, and with
 * ZOVA_ERROR_INVALID_INPUT for another type byte or
 * ZOVA_ERROR_INVALID_ARGUMENTS for a predictive brick without `prevFrame`
 * (its bytes then unchanged); a predictive brick that fails later may
 * already have its vector bytes rewritten. */
ZOVA_API ZOVAerror zova_brick_decode_legacy(ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx,
                                            uint32_t by, uint32_t bz, const ZOVAframe* prevFrame,
                                            uint8_t* isIntra);

#ifdef __cplusplus
}
#endif

#endif
