// Extracting runs of audio frames, raw or converted to floats.
#include <zova/decoder.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "container/decoder_source.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"

namespace {

// Little-endian two's-complement sample of 1 to 4 bytes, scaled to [-1, 1].
float sample_to_float(const uint8_t* p, uint32_t bytesPerSample) {
    // Assembling from the lowest byte up makes the result independent of the host's byte order.
    uint32_t bits = 0;
    for (uint32_t i = 0; i < bytesPerSample; i++)
        bits |= uint32_t{p[i]} << (8 * i);
    // Moving the sample's top bit up to bit 31 lets the signed right shift copy the sign
    // downwards. For two bytes 00 80, bits is 0x8000, shift is 16 and value becomes -32768. The
    // width must be 1 to 4, since a width of 0 would shift by 32, which is undefined; decode_audio
    // checks this before converting.
    const uint32_t shift = 32 - 8 * bytesPerSample;
    const auto value = static_cast<int32_t>(bits << shift) >> shift;
    // Half the range of the sample width, 32768 for two bytes, so -32768 gives exactly -1.0 and
    // 16384 gives 0.5. The unsigned literal lets the 4-byte case reach 2^31.
    const float scale = static_cast<float>(1u << (8 * bytesPerSample - 1));
    return std::clamp(static_cast<float>(value) / scale, -1.0f, 1.0f);
}

// The output of one decode_audio call, freed unless handed to the caller.
struct AudioOutput {
    ZOVAaudioFormat format;
    uint16_t channels;
    void* data = nullptr;
    ~AudioOutput() { release(); }
    void release() {
        // A null pointer means the block was handed over or never allocated, so the destructor
        // then does nothing.
        if (data == nullptr)
            return;
        // The plane table is walked to its full length even after allocate stopped halfway, which
        // relies on the entries not yet filled being null. The planes go before the table that
        // points to them.
        if (format == ZOVA_AUDIO_FORMAT_FLOAT_PLANAR)
            for (uint16_t c = 0; c < channels; c++)
                std::free(static_cast<float**>(data)[c]);
        std::free(data);
        data = nullptr;
    }
    // On false, whatever was already allocated stays in data for the destructor to free.
    bool allocate(uint64_t numFrames, uint64_t frameBytes) {
        if (format == ZOVA_AUDIO_FORMAT_RAW) {
            data = zova::allocate_array<uint8_t>(numFrames * frameBytes).release();
            return data != nullptr;
        }
        if (format == ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED) {
            data = zova::allocate_array<float>(numFrames * channels).release();
            return data != nullptr;
        }
        // Planar output is a table of one pointer per channel, each to its own block of numFrames
        // floats. Storing the table in data before filling it lets release() find the planes if a
        // later one fails.
        auto** planes = zova::allocate_array<float*>(channels).release();
        data = planes;
        if (planes == nullptr)
            return false;
        for (uint16_t c = 0; c < channels; c++)
            if ((planes[c] = zova::allocate_array<float>(numFrames).release()) == nullptr)
                return false;
        return true;
    }
};

// Checks the request against the header and the source size, then reads chunk by chunk into a
// temporary buffer and copies or converts from there. outAudio is written only at the end, so an
// error leaves it untouched.
ZOVAerror decode_audio(ZOVAdecoderCommon* common, ZOVAaudio* outAudio, uint64_t startFrame,
                       uint64_t numFrames, ZOVAaudioFormat format) {
    const ZOVAaudioParams& params = common->audioParams;
    if (format != ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED && format != ZOVA_AUDIO_FORMAT_RAW &&
        format != ZOVA_AUDIO_FORMAT_FLOAT_PLANAR)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "unknown audio format");
    const uint64_t total = zova_decoder_common_audio_frames(common);
    // Testing numFrames first keeps the subtraction from wrapping, and no sum is formed that could
    // overflow. With 100 frames in total and 30 requested, a start of 70 passes and 71 fails.
    if (numFrames > total || startFrame > total - numFrames)
        return ZOVA_ERROR_INVALID_INPUT;
    const uint32_t bytesPerSample = params.bytesPerSample;
    // Raw output is copied byte for byte, so it accepts sample widths that sample_to_float cannot
    // handle.
    if (format != ZOVA_AUDIO_FORMAT_RAW && (bytesPerSample < 1 || bytesPerSample > 4))
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "audio samples must be 1 to 4 bytes wide to convert them to floats");
    const uint64_t frameBytes = uint64_t{params.numChannels} * bytesPerSample;
    const uint64_t sampleRate = params.sampleRate;
    // Each chunk before the last holds sampleRate frames, so the rate is the divisor that turns a
    // frame index into a chunk index.
    if (numFrames > 0 && sampleRate == 0)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - audio sample rate is 0");
    // Whatever the header claims, the bytes must be in the source.
    uint64_t sourceSize = 0;
    ZOVA_TRY(zova::source_size(common, &sourceSize));
    // Dividing avoids an overflowing product. Once this passes, numFrames * frameBytes is no
    // larger than the source, which also bounds the allocations below.
    if (frameBytes != 0 && numFrames > sourceSize / frameBytes)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid ZOVA file - audio chunks lie outside the file");

    AudioOutput output{format, params.numChannels};
    if (!output.allocate(numFrames, frameBytes))
        return ZOVA_ERROR_OUT_OF_MEMORY;
    // One chunk contributes at most sampleRate frames and never more than were requested, so this
    // buffer fits every read in the loop.
    auto piece = zova::allocate_array<uint8_t>(std::min(numFrames, sampleRate) * frameBytes);
    if (!piece)
        return ZOVA_ERROR_OUT_OF_MEMORY;

    uint64_t frameOut = 0;                        // frames appended so far
    const uint64_t end = startFrame + numFrames;  // one past the last frame
    // For an empty request the first chunk is 1 and the last is 0, so the loop is skipped and the
    // call succeeds with zero frames.
    const uint64_t firstChunk = numFrames > 0 ? startFrame / sampleRate : 1;
    const uint64_t lastChunk = numFrames > 0 ? (end - 1) / sampleRate : 0;
    for (uint64_t c = firstChunk; c <= lastChunk; c++) {
        if (c >= common->audioChunkCount)
            return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                              "invalid ZOVA file - audio chunk table is too short");
        // Only the first and last chunks can be cut short. At a rate of 48000, a start of 47000
        // and 2000 frames, chunk 0 gives frames 47000 to 47999 and chunk 1 gives 0 to 999, 1000
        // frames each.
        const uint64_t first = c == firstChunk ? startFrame % sampleRate : 0;
        const uint64_t last = c == lastChunk ? (end - 1) % sampleRate : sampleRate - 1;
        const uint64_t count = last - first + 1;
        const uint64_t offset = common->audioChunkTable[c];
        // The offset comes from the file, so the sum is checked for wrapping before it is used as
        // a position.
        if (first * frameBytes > UINT64_MAX - offset)
            return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                              "invalid ZOVA file - audio chunks lie outside the file");
        ZOVA_TRY(zova::source_seek(common, offset + first * frameBytes));
        ZOVA_TRY(zova::source_read(common, count * frameBytes, piece.get()));

        if (format == ZOVA_AUDIO_FORMAT_RAW) {
            std::memcpy(static_cast<uint8_t*>(output.data) + frameOut * frameBytes, piece.get(),
                        count * frameBytes);
        } else {
            const uint64_t samples = count * params.numChannels;
            for (uint64_t s = 0; s < samples; s++) {
                const float value =
                    sample_to_float(piece.get() + s * bytesPerSample, bytesPerSample);
                // In planar output the remainder picks the channel and the quotient the frame.
                // With two channels, frameOut 1000 and s 3, e is 2003, which is channel 1, frame
                // 1001.
                const uint64_t e = frameOut * params.numChannels + s;  // sample index in the call
                if (format == ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED)
                    static_cast<float*>(output.data)[e] = value;
                else
                    static_cast<float**>(
                        output.data)[e % params.numChannels][e / params.numChannels] = value;
            }
        }
        frameOut += count;
    }
    outAudio->startFrame = startFrame;
    outAudio->numFrames = numFrames;
    outAudio->format = format;
    outAudio->data = output.data;
    // Ownership has passed to the caller, so the destructor must no longer see the block. It is
    // given back through zova_decoder_common_free_audio.
    output.data = nullptr;
    return ZOVA_SUCCESS;
}

}  // namespace

extern "C" {

ZOVAerror zova_decoder_common_decode_audio(ZOVAdecoderCommon* common, ZOVAaudio* outAudio,
                                           uint64_t startFrame, uint64_t numFrames,
                                           ZOVAaudioFormat format) {
    ZOVA_REQUIRE(common);
    ZOVA_REQUIRE(outAudio);
    return decode_audio(common, outAudio, startFrame, numFrames, format);
}

// Must run before the decoder is destroyed: the number of planes to free comes from
// common->audioParams, which destroying zeroes.
void zova_decoder_common_free_audio(ZOVAdecoderCommon* common, ZOVAaudio* audio) {
    AudioOutput output{static_cast<ZOVAaudioFormat>(audio->format), common->audioParams.numChannels,
                       audio->data};
    output.release();
    // With the pointer cleared, a second call for the same audio finds nothing to free.
    audio->data = nullptr;
}

}  // extern "C"
