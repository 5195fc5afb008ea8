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

ZOVA_API ZOVAerror zova_brick_encode_intra(const ZOVAbrick* brick, ZOVAbufferWriter* out,
                                           uint8_t vqMaxCentroids, float vqRangeCutoff);
ZOVA_API ZOVAerror zova_brick_decode_intra(ZOVAbufferReader* in, ZOVAbrick* out);

ZOVA_API ZOVAerror zova_brick_encode_lossless(const ZOVAbrick* brick, ZOVAbufferWriter* out);
ZOVA_API ZOVAerror zova_brick_decode_lossless(ZOVAbufferReader* in, ZOVAbrick* out);

/* Codes `brick` at map position (bx, by, bz) against `prevFrame`, or falls back
 * to the intra codec; *isIntra tells which was written. */
ZOVA_API ZOVAerror zova_brick_encode_predictive(const ZOVAbrick* brick, uint32_t bx, uint32_t by,
                                                uint32_t bz, ZOVAbufferWriter* out,
                                                const ZOVAframe* prevFrame, uint32_t motionVectors,
                                                uint8_t vqMaxCentroids, float vqRangeCutoff,
                                                uint8_t* isIntra);
/* `out` must not be a brick of `prevFrame`. */
ZOVA_API ZOVAerror zova_brick_decode_predictive(ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx,
                                                uint32_t by, uint32_t bz,
                                                const ZOVAframe* prevFrame);

/* Decodes one version 1.0 brick: a type byte (0 intra, 1 predictive) and the
 * brick's data, whose predictive motion vector bytes are signed offsets.
 * Those three bytes are rewritten in place into the current form (offset +
 * 128), so that after a successful decode the bytes after the type byte are
 * a current encoding of the same brick: `in` must view writable memory.
 * *isIntra receives 1 for type 0, else 0. A predictive brick needs
 * `prevFrame`. */
ZOVA_API ZOVAerror zova_brick_decode_legacy(ZOVAbufferReader* in, ZOVAbrick* out, uint32_t bx,
                                            uint32_t by, uint32_t bz, const ZOVAframe* prevFrame,
                                            uint8_t* isIntra);

#ifdef __cplusplus
}
#endif

#endif
