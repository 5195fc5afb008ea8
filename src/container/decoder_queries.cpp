// Frame dependencies, I-frame positions and the audio length of a file.
#include <zova/decoder.h>

#include "container/file_header.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"

namespace {

// Indexes the table without a check, so callers must keep frameIdx below frameCount.
uint64_t frame_type(const ZOVAdecoderCommon* common, uint64_t frameIdx) {
    return common->frameTable[frameIdx] >> ZOVA_FRAME_TYPE_SHIFT;
}

ZOVAerror check_predictive(const ZOVAdecoderCommon* common, uint64_t frameIdx) {
    const uint64_t type = frame_type(common, frameIdx);
    if (type != ZOVA_FRAME_TYPE_INTRA && type != ZOVA_FRAME_TYPE_PREDICTIVE)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid ZOVA file - unknown frame encoding type");
    if (type == ZOVA_FRAME_TYPE_PREDICTIVE && frameIdx == 0)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid ZOVA file - first frame cannot be a p-frame");
    return ZOVA_SUCCESS;
}

}  // namespace

extern "C" {

// Reports which frames must be decoded before frameIdx. outIndices may be null, so a caller can
// ask for the count first and then call again with an array of that size.
ZOVAerror zova_decoder_common_get_frame_dependencies(ZOVAdecoderCommon* common, uint64_t frameIdx,
                                                     uint64_t* outCount, uint64_t* outIndices,
                                                     uint8_t recursive) {
    ZOVA_REQUIRE(common);
    ZOVA_REQUIRE(outCount);
    if (frameIdx >= common->frameCount)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "frame index is past the last frame");
    ZOVA_TRY(check_predictive(common, frameIdx));
    if (frame_type(common, frameIdx) == ZOVA_FRAME_TYPE_INTRA) {
        *outCount = 0;
        return ZOVA_SUCCESS;
    }
    // With an I-frame at 4 and P-frames at 5 to 7, frame 7 depends on 6 alone, or recursively on
    // 4, 5 and 6 in decoding order, a count of 3.
    uint64_t first = frameIdx - 1;
    if (recursive) {
        while (first > 0 && frame_type(common, first) != ZOVA_FRAME_TYPE_INTRA)
            first--;
        // The walk stops at an I-frame or at frame 0. This refuses a file whose frame 0 is not an
        // I-frame, where the chain would have no start.
        ZOVA_TRY(check_predictive(common, first));
    }
    *outCount = frameIdx - first;
    if (outIndices != nullptr)
        for (uint64_t i = first; i < frameIdx; i++)
            outIndices[i - first] = i;
    return ZOVA_SUCCESS;
}

int64_t zova_decoder_common_get_prev_i_frame_idx(ZOVAdecoderCommon* common, uint64_t frameIdx) {
    if (frameIdx >= common->frameCount)
        return -1;
    // The search begins at frameIdx itself, so an I-frame is its own answer. The signed counter
    // can drop below 0 and end the loop.
    for (int64_t i = static_cast<int64_t>(frameIdx); i >= 0; i--)
        if (frame_type(common, static_cast<uint64_t>(i)) == ZOVA_FRAME_TYPE_INTRA)
            return i;
    return -1;
}

int64_t zova_decoder_common_get_next_i_frame_idx(ZOVAdecoderCommon* common, uint64_t frameIdx) {
    // An index past the last frame skips the loop and gives -1. Like the backward search, this one
    // includes frameIdx itself.
    for (uint64_t i = frameIdx; i < common->frameCount; i++)
        if (frame_type(common, i) == ZOVA_FRAME_TYPE_INTRA)
            return static_cast<int64_t>(i);
    return -1;
}

uint64_t zova_decoder_common_audio_frames(ZOVAdecoderCommon* common) {
    return zova::total_audio_frames(common->audioParams, common->audioChunkCount,
                                    common->lastAudioChunkFrames);
}

}  // extern "C"
