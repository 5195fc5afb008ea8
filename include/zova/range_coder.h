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
 * ZOVA_ERROR_INVALID_INPUT. `out` is a created writer that the caller keeps
 * owning; the stream's offsets count from its start. Groups are coded on 8
 * worker threads made for the call. Fails also with ZOVA_ERROR_OUT_OF_MEMORY,
 * or ZOVA_ERROR_THREADING when the threads cannot start; `out` may then hold
 * a partial stream. */
ZOVA_API ZOVAerror zova_rc_encode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out);
/* Codes the concatenation of `numBufs` buffers into `out`, which must be empty.
 * Groups may span buffer boundaries, so a payload held in pieces is not
 * copied together; 0 buffers give a stream of no group. Every buffer must
 * hold at least one byte; otherwise as zova_rc_encode. */
ZOVA_API ZOVAerror zova_rc_encode_multi(uint32_t numBufs, const uint64_t* sizes,
                                        const uint8_t* const* bufs, ZOVAbufferWriter* out);
/* Decodes a whole stream of (at most) `size` bytes into `out`, a created
 * writer that stays the caller's: the decoded bytes go to its write
 * position, so from an empty writer the payload is its first `len` bytes.
 * `size` may run past the stream, over bytes that follow it in a file: every
 * group stops at its own end. Groups are decoded on 8 worker threads made for
 * the call. A stream too short for its header or group table fails with
 * ZOVA_ERROR_FILE_READ; a damaged table or group with ZOVA_ERROR_INVALID_INPUT;
 * a table claiming more decoded bytes than its groups can hold with
 * ZOVA_ERROR_OUT_OF_MEMORY, as does a lack of memory; threads that cannot
 * start give ZOVA_ERROR_THREADING. `out` then holds no meaningful payload. */
ZOVA_API ZOVAerror zova_rc_decode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out);

/* ---- previous version 1.0 stream, decode only ---- */

/* Upper bound (exclusive) of the frequency total of a version 1.0 stream. */
#define ZOVA_RC_LEGACY_MAX_SYMBOLS (1u << 24)
/* Bytes before the coded bytes: 257 u32 frequencies, then the u64 coded length. */
#define ZOVA_RC_LEGACY_HEADER_SIZE 1036

/* Decodes one version 1.0 stream (257 u32 frequencies, u64 coded length L,
 * L coded bytes) of at most `size` bytes, appending the decoded bytes to
 * `out`. A table whose end symbol has frequency 0, whose total is 0 or
 * 2^24 or more, or whose sums wrap is refused with ZOVA_ERROR_INVALID_INPUT
 * before anything is decoded. The stream carries no decoded length: use the
 * bounded form for untrusted input. The bytes go to the write position of
 * `out`, a created writer that stays the caller's. A stream too short for
 * its table, its length or its L bytes is refused the same way; coded bytes
 * that decode to nonsense fail with ZOVA_ERROR_INVALID_INPUT and a writer
 * that cannot grow with ZOVA_ERROR_OUT_OF_MEMORY, what was decoded by then
 * staying in `out`. Runs on the calling thread. */
ZOVA_API ZOVAerror zova_rc_legacy_decode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out);
/* As zova_rc_legacy_decode, but a stream that would append more than
 * `maxLen` bytes fails with ZOVA_ERROR_INVALID_INPUT. */
ZOVA_API ZOVAerror zova_rc_legacy_decode_bounded(uint64_t size, const uint8_t* data,
                                                 uint64_t maxLen, ZOVAbufferWriter* out);

#ifdef __cplusplus
}
#endif

#endif
