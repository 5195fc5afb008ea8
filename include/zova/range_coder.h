/* ZOVA range coder: order-0 static-model byte coder over independent
 * 2048-byte groups, coded in parallel. */
#ifndef ZOVA_RANGE_CODER_H
#define ZOVA_RANGE_CODER_H

#include <zova/core.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZOVA_RC_GROUP_SIZE 2048

/* Codes `size` bytes into `out`, which must be empty. */
ZOVA_API ZOVAerror zova_rc_encode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out);
/* Codes the concatenation of `numBufs` buffers into `out`, which must be empty. */
ZOVA_API ZOVAerror zova_rc_encode_multi(uint32_t numBufs, const uint64_t* sizes,
                                        const uint8_t* const* bufs, ZOVAbufferWriter* out);
/* Decodes a whole stream of (at most) `size` bytes into `out`, which must be empty. */
ZOVA_API ZOVAerror zova_rc_decode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out);

#ifdef __cplusplus
}
#endif

#endif
