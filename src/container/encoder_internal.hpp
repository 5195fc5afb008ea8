// Pieces of the encoder shared between its lifecycle and its frame path.
#pragma once

#include <zova/encoder.h>

#include <cstdint>

#include "container/frame_payload.hpp"

namespace zova {

constexpr uint32_t kEncoderWorkers = 16;

// The encoder's payload scratch, kept across frames.
inline PayloadEncodeScratch encoder_scratch(ZOVAencoder* encoder) {
    return {encoder->encodedMap,    &encoder->brickList,   &encoder->brickWriters,
            &encoder->brickHandles, &encoder->segmentPtrs, &encoder->segmentLens};
}

}  // namespace zova
