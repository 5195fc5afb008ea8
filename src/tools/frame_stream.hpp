// The pipeline every re-encoding tool shares: frames from a reader, one at
// a time, into a consumer; then the audio carried over as raw bytes.
#pragma once

#include <zova/encoder.h>

#include <cstdint>

#include "core/log.hpp"
#include "tools/sequential_reader.hpp"
#include "tools/tool_progress.hpp"

namespace zova {

// Reads `count` frames and hands each to `consume(const ZOVAframe&)`, which
// returns a status; reports every finished frame to `progress`.
template <class Consume>
ZOVAerror stream_frames(SequentialReader& reader, uint64_t count, ToolProgress& progress,
                        Consume&& consume) {
    for (uint64_t i = 0; i < count; i++) {
        ZOVAframe frame;
        ZOVA_TRY(reader.read_next(&frame));
        ZOVA_TRY(consume(static_cast<const ZOVAframe&>(frame)));
        ZOVA_TRY(progress.frame_done());
    }
    return ZOVA_SUCCESS;
}

// Copies `numFrames` audio frames from `startFrame` on into the encoder's stream.
ZOVAerror carry_audio(SequentialReader& reader, ZOVAencoder* encoder, uint64_t startFrame,
                      uint64_t numFrames);

}  // namespace zova
