// Pieces of the encoder shared between its lifecycle and its frame path.
#pragma once

#include <zova/encoder.h>

#include <cstdint>

namespace zova {

constexpr uint32_t kEncoderWorkers = 16;

// One occupied cell of the frame being encoded, in map order.
struct EncoderBrick {
    const ZOVAbrick* brick;
    uint32_t bx, by, bz;
};

// A job's output: its writer and the status it ends with.
struct EncoderJobSlot {
    ZOVAbufferWriter writer;
    ZOVAerror status;
};

void encoder_job(void* item);

}  // namespace zova

// The work item of the encoder pool: one run of at most 32 consecutive bricks.
typedef struct ZOVAencoderJob {
    ZOVAencoder* encoder;
    const ZOVAframe* frame;
    uint32_t isPredictive;
    uint32_t numBricks;
    uint32_t firstBrick;  // index of the job's first brick, also its recon slot
    const zova::EncoderBrick* bricks;
    ZOVAbufferWriter* writer;
    uint16_t* handles;
    ZOVAframe* reconFrame;
    ZOVAerror* status;
} ZOVAencoderJob;
