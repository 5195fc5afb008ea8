// Pieces of the encoder shared between its lifecycle and its frame path.
#pragma once

#include <zova/encoder.h>

#include <cstdint>

#include "container/frame_payload.hpp"

namespace zova {

// Refuses, before any file is touched, creation arguments that the header or
// the codecs cannot hold; a GOP size of 0 is accepted.
ZOVAerror check_encoder_arguments(uint64_t width, uint64_t height, uint64_t depth, float framerate,
                                  const ZOVAencodingParams& params, const char* outputPath);

// Appends a frame record whose payload the caller has range coded into
// encoder->compressedFrame, as encode_frame appends its own, and counts the
// frame. For a writer that codes no brick (the upgrade tool): the encoder's
// reconstruction is not updated, so no encode_frame may follow.
ZOVAerror append_coded_frame(ZOVAencoder* encoder, uint32_t numBricks, bool predictive);

// The encoder's payload scratch, kept across frames.
inline PayloadEncodeScratch encoder_scratch(ZOVAencoder* encoder) {
    return {encoder->encodedMap,    &encoder->brickList,   &encoder->brickWriters,
            &encoder->brickHandles, &encoder->segmentPtrs, &encoder->segmentLens};
}

}  // namespace zova
