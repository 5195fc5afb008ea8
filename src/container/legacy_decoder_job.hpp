// The task of the version 1.0 decoder: one range-coded brick group, decoded
// into its own writer and then brick by brick.
#pragma once

#include <zova/decoder.h>

/* What every group job of one frame shares. */
typedef struct ZOVAdecoderLegacyFrameJobs {
    ZOVAdecoderLegacy* decoder;
    ZOVAframe* frame;
    const ZOVAframe* lastFrame; /* null for an I-frame */
} ZOVAdecoderLegacyFrameJobs;

typedef struct ZOVAdecoderLegacyJob {
    const ZOVAdecoderLegacyFrameJobs* shared;
    uint64_t groupLen; /* bytes from the group's start to the end of the record */
    const uint8_t* groupData;
    uint64_t maxDecodedLen; /* what the group's bricks can hold at most */
    uint32_t firstBrick;
    uint32_t numBricks;
    uint32_t groupIdx;
    ZOVAerror* status;
} ZOVAdecoderLegacyJob;

namespace zova {

// Writers in groupWriters: room for the most groups a frame of the header's
// size can have.
inline uint64_t legacy_max_groups(const ZOVAdecoderLegacy& d) {
    const ZOVAdecoderCommon& c = d.common;
    const uint64_t cells = (c.width / 8) * (c.height / 8) * (c.depth / 8);
    const uint32_t b = d.encodingParams.maxBricksPerGroup;
    return b != 0 ? (cells + b - 1) / b : 1;
}

// The task of one group; `item` is a ZOVAdecoderLegacyJob.
void legacy_decoder_job(const void* item);

}  // namespace zova
