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

#ifdef __cplusplus
}
#endif

#endif
