// Video decoder from memory: any byte string as a whole file. Every frame is
// decoded in order, each P-frame against the frame before it, and the whole
// audio track in all three formats.
#include <zova/decoder.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"

namespace {

void query_frame(ZOVAdecoder* decoder, uint64_t k) {
    for (uint8_t recursive = 0; recursive < 2; recursive++) {
        uint64_t count = 0;
        if (zova_decoder_get_frame_dependencies(decoder, k, &count, nullptr, recursive) !=
            ZOVA_SUCCESS)
            continue;
        FUZZ_CHECK(count <= k);
        std::vector<uint64_t> indices(count);
        FUZZ_CHECK(zova_decoder_get_frame_dependencies(decoder, k, &count, indices.data(),
                                                       recursive) == ZOVA_SUCCESS);
        for (uint64_t i = 0; i < count; i++)
            FUZZ_CHECK(indices[i] == k - count + i);
    }
    const int64_t prev = zova_decoder_get_prev_i_frame_idx(decoder, k);
    const int64_t next = zova_decoder_get_next_i_frame_idx(decoder, k);
    FUZZ_CHECK(prev <= static_cast<int64_t>(k));
    FUZZ_CHECK(next == -1 || next >= static_cast<int64_t>(k));
}

void decode_frames(ZOVAdecoder* decoder) {
    ZOVAframe previous{};
    bool havePrevious = false;
    for (uint64_t k = 0; k < decoder->common.frameCount; k++) {
        query_frame(decoder, k);
        const ZOVAframeRef ref{k - 1, &previous};
        ZOVAframe frame;
        const ZOVAerror status =
            zova_decoder_decode_frame(decoder, k, havePrevious ? 1 : 0, &ref, &frame);
        zova_frame_destroy(&previous);
        havePrevious = status == ZOVA_SUCCESS;
        if (!havePrevious)
            continue;
        FUZZ_CHECK(frame.width == decoder->common.width / 8);
        zova_fuzz::check_decoded_map(frame, zova_frame_get_num_bricks(&frame));
        previous = frame;
    }
    zova_frame_destroy(&previous);
}

void decode_audio(ZOVAdecoder* decoder) {
    const uint64_t total = zova_decoder_audio_frames(decoder);
    const uint64_t channels = decoder->common.audioParams.numChannels;
    ZOVAaudio interleaved{}, raw{}, planar{};
    const bool haveInterleaved =
        zova_decoder_decode_audio(decoder, &interleaved, 0, total,
                                  ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED) == ZOVA_SUCCESS;
    const bool haveRaw =
        zova_decoder_decode_audio(decoder, &raw, 0, total, ZOVA_AUDIO_FORMAT_RAW) == ZOVA_SUCCESS;
    const bool havePlanar =
        zova_decoder_decode_audio(decoder, &planar, 0, total, ZOVA_AUDIO_FORMAT_FLOAT_PLANAR) ==
        ZOVA_SUCCESS;
    // Both float layouts hold the same samples.
    if (haveInterleaved && havePlanar) {
        const auto* samples = static_cast<const float*>(interleaved.data);
        const auto* const* planes = static_cast<const float* const*>(planar.data);
        for (uint64_t f = 0; f < total; f++)
            for (uint64_t c = 0; c < channels; c++)
                FUZZ_CHECK(std::memcmp(&samples[f * channels + c], &planes[c][f], 4) == 0);
    }
    if (haveInterleaved)
        zova_decoder_free_audio(decoder, &interleaved);
    if (haveRaw)
        zova_decoder_free_audio(decoder, &raw);
    if (havePlanar)
        zova_decoder_free_audio(decoder, &planar);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOVAdecoder decoder;
    if (zova_decoder_create_from_mem(&decoder, size, data) != ZOVA_SUCCESS)
        return 0;
    decode_frames(&decoder);
    decode_audio(&decoder);
    zova_decoder_destroy(&decoder);
    return 0;
}
