// Reading from memory: any byte string as a whole file. Every frame is read
// in order and then out of order, and the whole audio track in all three
// formats.
#include <zova/decoder.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/reader.hpp"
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

// Every frame in order, then a few jumps back and forth, as players read.
void decode_frames(zova::Reader& reader) {
    const ZOVAreaderInfo& info = reader.info();
    const uint64_t n = info.frameCount;
    std::vector<uint64_t> order;
    for (uint64_t k = 0; k < n; k++)
        order.push_back(k);
    for (const uint64_t k : {n - 1, uint64_t{0}, n / 2, n - 1})
        order.push_back(k);
    for (const uint64_t k : order) {
        zova::SharedFrame frame;
        if (reader.decode(k, &frame) != ZOVA_SUCCESS) {
            FUZZ_CHECK(frame == nullptr);
            continue;
        }
        FUZZ_CHECK(uint64_t{frame->width} == info.width / 8);
        zova_fuzz::check_decoded_map(*frame, zova_frame_get_num_bricks(frame.get()));
    }
}

void decode_audio(zova::Reader& reader) {
    const uint64_t total = reader.info().audioFrames;
    const uint64_t channels = reader.info().audioParams.numChannels;
    ZOVAaudio interleaved{}, raw{}, planar{};
    const bool haveInterleaved =
        reader.decode_audio(&interleaved, 0, total, ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED) ==
        ZOVA_SUCCESS;
    reader.decode_audio(&raw, 0, total, ZOVA_AUDIO_FORMAT_RAW);
    const bool havePlanar =
        reader.decode_audio(&planar, 0, total, ZOVA_AUDIO_FORMAT_FLOAT_PLANAR) == ZOVA_SUCCESS;
    // Both float layouts hold the same samples.
    if (haveInterleaved && havePlanar) {
        const auto* samples = static_cast<const float*>(interleaved.data);
        const auto* const* planes = static_cast<const float* const*>(planar.data);
        for (uint64_t f = 0; f < total; f++)
            for (uint64_t c = 0; c < channels; c++)
                FUZZ_CHECK(std::memcmp(&samples[f * channels + c], &planes[c][f], 4) == 0);
    }
    reader.free_audio(&interleaved);
    reader.free_audio(&raw);
    reader.free_audio(&planar);
}

}  // namespace

// The bytes as a whole file of either version, through the reader that every
// player uses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zova::Reader reader;
    if (reader.open_memory(data, size) != ZOVA_SUCCESS)
        return 0;
    if (ZOVAdecoder* decoder = reader.current())
        for (uint64_t k = 0; k < reader.info().frameCount; k++)
            query_frame(decoder, k);
    decode_frames(reader);
    decode_audio(reader);
    return 0;
}
