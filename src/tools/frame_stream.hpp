// The pipeline every re-encoding tool shares: frames from a reader, in order
// and one at a time, into a consumer; then the audio carried over as raw
// bytes.
#pragma once

#include <zova/encoder.h>

#include <cstdint>

#include "container/reader.hpp"
#include "core/log.hpp"
#include "tools/tool_progress.hpp"

namespace zova {

// Reads `count` frames from frame `first` on and hands each to
// `consume(const ZOVAframe&)`, which returns a status; reports every finished
// frame to `progress`.
template <class Consume>
ZOVAerror stream_frames(Reader& reader, uint64_t first, uint64_t count, ToolProgress& progress,
                        Consume&& consume) {
    for (uint64_t k = first; k < first + count; k++) {
        const ZOVAframe* frame = nullptr;
        ZOVA_TRY(reader.decode(k, &frame));
        ZOVA_TRY(consume(*frame));
        ZOVA_TRY(progress.frame_done());
    }
    return ZOVA_SUCCESS;
}

// Copies `numFrames` audio frames from `startFrame` on into the encoder's stream.
ZOVAerror carry_audio(Reader& reader, ZOVAencoder* encoder, uint64_t startFrame,
                      uint64_t numFrames);

}  // namespace zova
