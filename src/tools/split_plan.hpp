// How split cuts a file: frames per piece and each piece's share of audio.
#pragma once

#include <zova/core.h>

#include <cstdint>

#include "core/log.hpp"

namespace zova {

// framerate x splitLength in single precision, refused unless it is at least
// one frame and fits the piece counter (a NaN fails both comparisons).
inline ZOVAerror split_frames_per_piece(float framerate, float splitLength, uint32_t* out) {
    const float frames = framerate * splitLength;
    if (!(frames >= 1.0f && frames < 4294967296.0f))
        return fail(ZOVA_ERROR_INVALID_INPUT,
                    "split length too small, would lead to 0 frames per split");
    *out = static_cast<uint32_t>(frames);
    return ZOVA_SUCCESS;
}

// A piece's audio frames: its share of the total by frames, rounded down and
// exact for any file (the product may need more than 64 bits).
inline uint64_t split_audio_share(uint64_t totalAudio, uint64_t framesInPiece,
                                  uint64_t frameCount) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(totalAudio) * framesInPiece /
                                 frameCount);
}

}  // namespace zova
