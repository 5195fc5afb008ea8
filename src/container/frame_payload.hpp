// The frame payload shared by the video file and the single-frame file: the
// occupancy bitmap, one u16 handle per brick, then the brick encodings, all
// in map order. Both files code their bricks in jobs of at most 32 on a pool
// and range code the payload as one stream; only the brick codec and the
// failure messages differ, so the pipeline lives here once.
#pragma once

#include <zova/core.h>
#include <zova/frame.h>

#include <cstdint>

#include "core/log.hpp"

namespace zova {

namespace rc {
class StreamDecode;
}

// An occupied cell of the frame being encoded, in map order.
struct PayloadBrick {
    const ZOVAbrick* brick;
    uint32_t bx, by, bz;
};

// Asks the cache for the 2 KiB of `brick` without waiting for them.
void prefetch_brick(const ZOVAbrick* brick);
// The same for a brick about to be written in full: a decoded frame's bricks
// lie in memory last touched frames ago, and a store that misses waits.
void prefetch_brick_for_writing(ZOVAbrick* brick);

// Codes the bricks of one payload; shared read-only by every worker.
class BrickEncoder {
  public:
    // Appends the encoding of brick `index` (in map order) to `out` and gives
    // the flag bits of its handle; logs its own failure.
    virtual ZOVAerror encode(const PayloadBrick& brick, uint32_t index, ZOVAbufferWriter* out,
                             uint16_t* handleFlags) const = 0;
    // Starts loading what encoding `brick` will read, while the brick before
    // it is coded: bricks are visited in map order but lie anywhere in memory.
    virtual void prefetch(const PayloadBrick& brick) const;

  protected:
    ~BrickEncoder() = default;
};

// A refusal: its status and the line logged with it.
using PayloadFailure = Failure;

// Decodes the bricks of one payload; shared read-only by every worker.
class BrickDecoder {
  public:
    // Bytes of the encoding that `handle` announces.
    virtual uint64_t length_of(uint16_t handle) const = 0;
    // The refusal of a handle that this payload cannot decode, or null.
    virtual const PayloadFailure* refusal(uint16_t handle) const = 0;
    // Decodes brick `index` from `in` into `out`; logs nothing.
    virtual ZOVAerror decode(ZOVAbufferReader* in, uint16_t handle, uint32_t index,
                             ZOVAbrick* out) const = 0;

  protected:
    ~BrickDecoder() = default;
};

// The scratch of one encode: the video encoder keeps it across frames, the
// single-frame save makes it per call. Writers must exist (possibly empty).
struct PayloadEncodeScratch {
    uint32_t* bitmap;              // bitmap_words(cells) words
    ZOVAbufferWriter* bricks;      // PayloadBrick per occupied cell
    ZOVAbufferWriter* jobs;        // per job: its writer and status
    ZOVAbufferWriter* handles;     // u16 per brick
    ZOVAbufferWriter* pieceBufs;   // pointers to the payload pieces for the range coder
    ZOVAbufferWriter* pieceSizes;  // their u64 lengths
};

// Walks `frame` in map order: fills the bitmap (bits past the last cell 0)
// and the brick list, and gives the number of occupied cells.
ZOVAerror collect_payload_bricks(const ZOVAframe& frame, const PayloadEncodeScratch& scratch,
                                 uint32_t* numBricks);

// Codes the collected bricks on `pool` (a task pool, which the range coder
// borrows too) and range codes bitmap, handles and encodings into
// `out`, which must be empty. Pieces of length 0 are left out, so a frame
// with no brick is its bitmap alone and a frame of no cell the stream of 0
// buffers. After a failed job, `jobsFailed` (if any) is logged.
ZOVAerror encode_payload(ZOVAthreadPool* pool, const BrickEncoder& coder, uint64_t cells,
                         uint32_t numBricks, const PayloadEncodeScratch& scratch,
                         const char* jobsFailed, ZOVAbufferWriter* out);
void encode_payload_job(const void* item);

// How each file kind reports a damaged payload.
struct PayloadFailures {
    PayloadFailure bitmapShort;
    PayloadFailure tooManyBricks;
    PayloadFailure handlesShort;
    PayloadFailure dataShort;
    PayloadFailure mapMismatch;
    const char* rangeFailed;  // logged after a failing group, or null
    const char* jobsFailed;   // logged after a failed job, or null
};

// The refusal, if any, of a payload of `len` bytes that cannot hold the
// bitmap of `cells` cells, `numBricks` handles and encodings of at least
// `minBrickBytes` (above 0) each: checked before anything sized by the header
// is allocated.
const PayloadFailure* payload_size_refusal(uint64_t len, uint64_t cells, uint32_t numBricks,
                                           uint64_t minBrickBytes, const PayloadFailures& failures);

// Range decodes `stream` into `payload` (where its prepare() reserved the
// bytes) and rebuilds `frame` (created with `numBricks` slots and no free
// slot) from it: the map from the bitmap (copied to `bitmap`), brick
// positions into `positions` (3 u32 per brick, if not null), and the bricks
// decoded in jobs of at most 32. The caller and every worker of `pool` (a
// task pool) take range items first, then the jobs whose bytes are decoded,
// so no thread waits for the whole payload. With `refused` (the size refusal,
// `frame` unused) only the stream is decoded. The status is that of decoding
// the whole stream first: a failing group wins over the payload's refusals,
// which win over the jobs' failures (the first in map order). Only a brick
// that fails in bytes decoded before a failing group logs ahead of it.
ZOVAerror decode_stream_payload(ZOVAthreadPool* pool, const rc::StreamDecode& stream,
                                const uint8_t* payload, const BrickDecoder& coder,
                                uint32_t numBricks, uint32_t* bitmap, uint32_t* positions,
                                ZOVAframe* frame, const PayloadFailure* refused,
                                const PayloadFailures& failures);

}  // namespace zova

// The work item of an encoding pool: one run of at most 32 consecutive bricks.
typedef struct ZOVAencoderJob {
    const zova::BrickEncoder* coder;
    uint32_t firstBrick;
    uint32_t numBricks;
    const zova::PayloadBrick* bricks;  // the job's first
    ZOVAbufferWriter* writer;
    uint16_t* handles;  // the job's first
    ZOVAerror* status;
    uint64_t* counts;  // 256: how often the job wrote each byte value
} ZOVAencoderJob;

// What every decoding job of a frame shares.
typedef struct ZOVAdecoderFrameJobs {
    const zova::BrickDecoder* coder;
    ZOVAframe* frame;
    const uint32_t* bitmap;
    uint32_t* positions;     // 3 u32 per brick, or null
    const uint8_t* handles;  // u16 each, possibly unaligned
} ZOVAdecoderFrameJobs;

// A decoding job: one run of at most 32 consecutive bricks, and the stretch of map cells from its
// first brick's to the next job's.
typedef struct ZOVAdecoderJob {
    const ZOVAdecoderFrameJobs* shared;
    uint64_t encodedLen;
    const uint8_t* encoded;
    uint32_t firstBrick;
    uint32_t numBricks;
    uint32_t firstCell;
    uint32_t endCell;
    ZOVAerror* status;
} ZOVAdecoderJob;
