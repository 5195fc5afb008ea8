/* ZOVA range coder: order-0 static-model byte coder over independent
 * 2048-byte groups, coded in parallel. */
#ifndef ZOVA_RANGE_CODER_H
#define ZOVA_RANGE_CODER_H

#include <zova/core.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZOVA_RC_GROUP_SIZE 2048

/* Codes `size` bytes into `out`, which must be empty. A stream is the 257
 * u16 frequencies, the u32 group count, one (u64 offset, u64 decoded length)
 * entry per group, then the coded groups. An empty buffer fails with
 * ZOVA_ERROR_INVALID_INPUT. */
ZOVA_API ZOVAerror zova_rc_encode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out);
/* Codes the concatenation of `numBufs` buffers into `out`, which must be empty. */
ZOVA_API ZOVAerror zova_rc_encode_multi(uint32_t numBufs, const uint64_t* sizes,
                                        const uint8_t* const* bufs, ZOVAbufferWriter* out);
/* Decodes a whole stream of (at most) `size` bytes into `out`, which must be empty.
 * A stream too short for its header or group table fails with
 * ZOVA_ERROR_FILE_READ; a damaged table or group with ZOVA_ERROR_INVALID_INPUT;
 * a table claiming more decoded bytes than its groups can hold with
 * ZOVA_ERROR_OUT_OF_MEMORY. `out` then holds no meaningful payload. */
ZOVA_API ZOVAerror zova_rc_decode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out);

#ifdef __cplusplus
}
#endif

#endif
