// Frame-by-frame decoding of one input for the file tools.
#include "tools/sequential_reader.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/log.hpp"
#include "core/resources.hpp"

namespace zova {

// Closes the previous file first, so one object can read several files in turn. isLegacy must be
// set before common() is used, since it selects the union member. If creating the decoder fails,
// open_ stays false and close() does not touch the decoder.
ZOVAerror SequentialReader::open_file(const char* path, bool legacy) {
    close();
    std::memset(&r_, 0, sizeof(r_));
    r_.isLegacy = legacy;
    ZOVA_TRY(legacy ? zova_decoder_legacy_create_from_file(&r_.decoder.legacy, path)
                    : zova_decoder_create_from_file(&r_.decoder.current, path));
    open_ = true;
    // A legacy header's encoding parameters arrive here in the current form.
    ZOVAdecoderCommon* c = common();
    info_ = {c->width,      c->height,         c->depth,       c->framerate,
             c->frameCount, c->encodingParams, c->audioParams, zova_decoder_common_audio_frames(c)};
    return ZOVA_SUCCESS;
}

// Does nothing when no file is open, so calling it twice, or from the destructor after a failed
// open, is harmless. isLegacy selects the decoder to destroy and so must be read before the
// memset; info_ keeps the last file's values.
void SequentialReader::close() {
    if (!open_)
        return;
    for (uint64_t i = 0; i < r_.numKeptFrames; i++)
        zova_frame_destroy(&r_.keptFrames[i].frame);
    std::free(r_.keptFrames);
    if (r_.isLegacy)
        zova_decoder_legacy_destroy(&r_.decoder.legacy);
    else
        zova_decoder_destroy(&r_.decoder.current);
    std::memset(&r_, 0, sizeof(r_));
    open_ = false;
}

// read_next calls this twice: with null outIndices to learn the count, then with an array of that
// size to fill.
ZOVAerror SequentialReader::frame_dependencies(uint64_t frameIdx, uint64_t* outCount,
                                               uint64_t* outIndices) {
    return zova_decoder_common_get_frame_dependencies(common(), frameIdx, outCount, outIndices, 0);
}

ZOVAerror SequentialReader::decode_frame(uint64_t frameIdx, uint64_t numDependencies,
                                         const ZOVAframeRef* dependencies, ZOVAframe* outFrame) {
    return r_.isLegacy ? zova_decoder_legacy_decode_frame(&r_.decoder.legacy, frameIdx,
                                                          numDependencies, dependencies, outFrame)
                       : zova_decoder_decode_frame(&r_.decoder.current, frameIdx, numDependencies,
                                                   dependencies, outFrame);
}

ZOVAerror SequentialReader::decode_audio(ZOVAaudio* outAudio, uint64_t startFrame,
                                         uint64_t numFrames) {
    return zova_decoder_common_decode_audio(common(), outAudio, startFrame, numFrames,
                                            ZOVA_AUDIO_FORMAT_RAW);
}

void SequentialReader::free_audio(ZOVAaudio* audio) {
    zova_decoder_common_free_audio(common(), audio);
}

// Does not keep the order of the entries. With frames 3 and 4 kept and only 4 wanted, 3 is
// destroyed, 4 moves to slot 0 and is tested there, which is why i does not advance after a
// removal.
void SequentialReader::drop_frames_not_in(const uint64_t* indices, uint64_t count) {
    for (uint64_t i = 0; i < r_.numKeptFrames;) {
        if (std::find(indices, indices + count, r_.keptFrames[i].frameIdx) != indices + count) {
            i++;
            continue;
        }
        zova_frame_destroy(&r_.keptFrames[i].frame);
        // The last entry takes this place and is looked at next.
        r_.keptFrames[i] = r_.keptFrames[--r_.numKeptFrames];
    }
}

// Looks up what the next frame depends on, decodes it from the kept frames, then updates the kept
// set. nextFrameIdx advances only at the end, so after a failure the next call tries the same
// frame again.
ZOVAerror SequentialReader::read_next(ZOVAframe* outFrame) {
    const uint64_t k = r_.nextFrameIdx;
    uint64_t count = 0;
    if (const ZOVAerror status = frame_dependencies(k, &count, nullptr))
        return fail(status, "error getting frame dependency count");
    HeapArray<uint64_t> indices = allocate_array<uint64_t>(count);
    if (indices == nullptr)
        return fail(ZOVA_ERROR_OUT_OF_MEMORY, "error getting frame dependencies");
    if (const ZOVAerror status = frame_dependencies(k, &count, indices.get()))
        return fail(status, "error getting frame dependencies count");
    // Make room before the references point into the array, so that a decoded
    // frame is never left without an owner.
    if (r_.numKeptFrames == r_.keptFramesCap) {
        auto* grown = static_cast<ZOVAkeptFrame*>(
            std::realloc(r_.keptFrames, (r_.keptFramesCap + 1) * sizeof(ZOVAkeptFrame)));
        // realloc's result goes to its own variable: on failure the old array is still valid and
        // close() can free it.
        if (grown == nullptr)
            return fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to realloc frame ref buffer");
        r_.keptFrames = grown;
        r_.keptFramesCap++;
    }
    HeapArray<ZOVAframeRef> refs = allocate_array<ZOVAframeRef>(count);
    if (refs == nullptr)
        return fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate denendency frames array");
    // A dependency that is not kept is left out rather than passed as a null
    // frame: the decoder then reports it missing instead of reading through it.
    uint64_t numRefs = 0;
    // The references point into keptFrames, so that array must not move or lose entries until the
    // decode has returned.
    for (uint64_t d = 0; d < count; d++)
        for (uint64_t i = 0; i < r_.numKeptFrames; i++)
            if (r_.keptFrames[i].frameIdx == indices[d])
                refs[numRefs++] = {indices[d], &r_.keptFrames[i].frame};
    ZOVAframe frame;
    ZOVA_TRY(decode_frame(k, numRefs, refs.get(), &frame));
    // Dropped only after decoding, which still needed these frames. If frame 2 depends on frame 1
    // alone, reading it drops frame 0 and leaves 1 and 2. Dropping only lowers the count, so the
    // slot reserved above is still free for the new frame.
    drop_frames_not_in(indices.get(), count);
    r_.keptFrames[r_.numKeptFrames++] = {frame, k};
    r_.nextFrameIdx = k + 1;
    *outFrame = frame;
    // outFrame is a plain struct copy of the kept entry, so the caller must not destroy it.
    return ZOVA_SUCCESS;
}

}  // namespace zova
