// CPU frame decoding: range decoding, the map, and bricks decoded by 16 workers.
#include <zova/codec.h>
#include <zova/decoder.h>
#include <zova/range_coder.h>

#include <cstdlib>
#include <cstring>

#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/work_split.hpp"
#include "frame/occupancy_bitmap.hpp"

// The work item of the decoder pool: one run of at most 32 consecutive bricks.
typedef struct ZOVAdecoderJob {
    ZOVAdecoder* decoder;
    ZOVAframe* frame;
    uint64_t encodedLen;
    const uint8_t* encoded;
    uint32_t firstBrick;
    uint32_t numBricks;
    const uint8_t* handles;  // u16 each, possibly unaligned
    const ZOVAframe* lastFrame;
    ZOVAerror* status;
} ZOVAdecoderJob;

namespace {

constexpr uint32_t kDecoderWorkers = 16;
// No decodable brick is shorter: at least five runs cover 512 voxels, then a
// centroid count.
constexpr uint64_t kMinBrickEncoding = 6;

uint16_t handle_at(const uint8_t* handles, uint32_t k) {
    uint16_t h;
    std::memcpy(&h, handles + 2 * uint64_t{k}, 2);
    return h;
}

void decoder_job(void* item) {
    const auto& job = *static_cast<ZOVAdecoderJob*>(item);
    ZOVAbufferReader reader;
    zova_buffer_reader_create(&reader, job.encoded, job.encodedLen);
    ZOVAerror status = ZOVA_SUCCESS;
    for (uint32_t k = 0; k < job.numBricks && status == ZOVA_SUCCESS; k++) {
        const uint32_t slot = job.firstBrick + k;
        ZOVAbrick* out = &job.frame->bricks[slot];
        if (handle_at(job.handles, k) & ZOVA_BRICK_HANDLE_INTRA) {
            status = zova_brick_decode_intra(&reader, out);
        } else {
            const uint32_t* pos = &job.decoder->brickPositions[3 * uint64_t{slot}];
            status =
                zova_brick_decode_predictive(&reader, out, pos[0], pos[1], pos[2], job.lastFrame);
        }
    }
    if (status != ZOVA_SUCCESS)
        zova::log_error("error while decoding brick");
    *job.status = status;
}

uint64_t map_cells(const ZOVAdecoderCommon& c) {
    return (c.width / 8) * (c.height / 8) * (c.depth / 8);
}

// The bitmap and brick positions are sized by the header's dimensions, which
// cost a file nothing to claim; they are allocated for the first frame whose
// payload really holds a bitmap that large, and kept.
ZOVAerror create_map_scratch(ZOVAdecoder* decoder) {
    if (decoder->encodedMap != nullptr)
        return ZOVA_SUCCESS;
    const uint64_t cells = map_cells(decoder->common);
    decoder->encodedMap = zova::allocate_array<uint32_t>(decoder->encodedMapWords).release();
    decoder->brickPositions = zova::allocate_array<uint32_t>(3 * cells).release();
    if (decoder->encodedMap != nullptr && decoder->brickPositions != nullptr)
        return ZOVA_SUCCESS;
    std::free(decoder->encodedMap);
    std::free(decoder->brickPositions);
    decoder->encodedMap = nullptr;
    decoder->brickPositions = nullptr;
    return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate decoder scratch buffers");
}

ZOVAerror create_scratch(ZOVAdecoder* decoder) {
    decoder->encodedMapWords = zova::bitmap_words(map_cells(decoder->common));
    if (zova_buffer_writer_create(&decoder->decompressed, 0) != ZOVA_SUCCESS)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate decoder scratch buffers");
    if (const ZOVAerror status = zova_thread_pool_create(&decoder->threadPool, kDecoderWorkers,
                                                         decoder_job, sizeof(ZOVAdecoderJob)))
        return zova::fail(status, "failed to create decoder thread pool");
    return ZOVA_SUCCESS;
}

ZOVAerror finish_create(ZOVAdecoder* decoder, ZOVAerror commonStatus) {
    ZOVA_TRY(commonStatus);
    const ZOVAerror status = create_scratch(decoder);
    if (status != ZOVA_SUCCESS)
        zova_decoder_destroy(decoder);
    return status;
}

// Rebuilds the frame from its range-decoded payload; `frame` is created here.
ZOVAerror rebuild_frame(ZOVAdecoder* decoder, uint32_t numBricks, const ZOVAframe* lastFrame,
                        ZOVAframe* frame) {
    const ZOVAdecoderCommon& c = decoder->common;
    const ZOVAbufferWriter& payload = decoder->decompressed;
    ZOVAbufferReader reader;
    zova_buffer_reader_create(&reader, payload.buf, payload.len);

    // Size checks come before anything sized by numBricks or the map is allocated.
    const uint64_t bitmapBytes = 4 * decoder->encodedMapWords;
    const uint64_t cells = map_cells(c);
    if (payload.len < bitmapBytes)
        return zova::fail(ZOVA_ERROR_FILE_READ,
                          "failed to read encoded map from decompressed stream");
    if (numBricks > cells)
        return zova::fail(
            ZOVA_ERROR_INVALID_INPUT,
            "invalid ZOVA file - given number of bricks did not match contents of map");
    const uint64_t handlesEnd = bitmapBytes + 2 * uint64_t{numBricks};
    if (payload.len < handlesEnd)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid ZOVA file - not enough brick handles written");
    if ((payload.len - handlesEnd) / kMinBrickEncoding < numBricks)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - not enough data present");
    ZOVA_TRY(create_map_scratch(decoder));

    ZOVA_TRY(zova_frame_create_preallocated(frame, static_cast<uint32_t>(c.width / 8),
                                            static_cast<uint32_t>(c.height / 8),
                                            static_cast<uint32_t>(c.depth / 8), numBricks, 0));
    zova_buffer_reader_read(&reader, bitmapBytes, decoder->encodedMap);
    uint32_t* positions = decoder->brickPositions;
    const uint32_t found = zova::map_from_bitmap(
        *frame, decoder->encodedMap, [&](uint32_t j, uint32_t bx, uint32_t by, uint32_t bz) {
            positions[3 * uint64_t{j}] = bx;
            positions[3 * uint64_t{j} + 1] = by;
            positions[3 * uint64_t{j} + 2] = bz;
        });
    if (found != numBricks)
        return zova::fail(
            ZOVA_ERROR_INVALID_INPUT,
            "invalid ZOVA file - given number of bricks did not match contents of map");

    const uint8_t* handles = payload.buf + bitmapBytes;
    const zova::WorkSplit split(numBricks);
    auto statuses = zova::allocate_array<ZOVAerror>(split.jobs);
    if (!statuses)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    uint64_t e = handlesEnd;
    for (uint32_t t = 0; t < split.jobs; t++) {
        uint64_t length = 0;
        for (uint32_t k = split.first(t); k < split.first(t) + split.count(t); k++) {
            const uint16_t handle = handle_at(handles, k);
            // Without a reference frame a predictive brick has nothing to predict from.
            if (lastFrame == nullptr && !(handle & ZOVA_BRICK_HANDLE_INTRA)) {
                zova_thread_pool_wait(decoder->threadPool);
                return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                                  "invalid ZOVA file - predictive brick in an I-frame");
            }
            length += handle & ZOVA_BRICK_HANDLE_LENGTH_MASK;
        }
        if (payload.len - e < length) {
            zova_thread_pool_wait(decoder->threadPool);
            return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                              "invalid ZOVA file - not enough data present");
        }
        const ZOVAdecoderJob job{decoder,
                                 frame,
                                 length,
                                 payload.buf + e,
                                 split.first(t),
                                 split.count(t),
                                 handles + 2 * uint64_t{split.first(t)},
                                 lastFrame,
                                 &statuses[t]};
        if (const ZOVAerror status = zova_thread_pool_add_work(decoder->threadPool, &job)) {
            zova_thread_pool_wait(decoder->threadPool);
            return zova::fail(status, "failed to add work to thread pool");
        }
        e += length;
    }
    if (const ZOVAerror status = zova_thread_pool_wait(decoder->threadPool))
        return zova::fail(status, "failed to wait on thread pool");
    for (uint32_t t = 0; t < split.jobs; t++)
        ZOVA_TRY(statuses[t]);
    return ZOVA_SUCCESS;
}

}  // namespace

extern "C" {

ZOVAerror zova_decoder_create_from_file(ZOVAdecoder* decoder, const char* path) {
    std::memset(decoder, 0, sizeof(*decoder));
    return finish_create(decoder, zova_decoder_common_create_from_file(&decoder->common, path));
}

ZOVAerror zova_decoder_create_from_mem(ZOVAdecoder* decoder, uint64_t size, const uint8_t* data) {
    std::memset(decoder, 0, sizeof(*decoder));
    return finish_create(decoder,
                         zova_decoder_common_create_from_mem(&decoder->common, size, data));
}

void zova_decoder_destroy(ZOVAdecoder* decoder) {
    zova_thread_pool_destroy(decoder->threadPool);
    zova_buffer_writer_destroy(&decoder->decompressed);
    std::free(decoder->encodedMap);
    std::free(decoder->brickPositions);
    zova_decoder_common_destroy(&decoder->common);
    std::memset(decoder, 0, sizeof(*decoder));
}

ZOVAerror zova_decoder_decode_frame(ZOVAdecoder* decoder, uint64_t frameIdx,
                                    uint64_t numDependencies, const ZOVAframeRef* dependencies,
                                    ZOVAframe* outFrame) {
    std::memset(outFrame, 0, sizeof(*outFrame));
    uint64_t encodedLen = 0;
    const uint8_t* encoded = nullptr;
    uint32_t numBricks = 0;
    ZOVAframe* lastFrame = nullptr;
    if (const ZOVAerror status = zova_decoder_common_prepare_decode(
            &decoder->common, frameIdx, numDependencies, dependencies, &encodedLen, &encoded,
            &numBricks, &lastFrame))
        return zova::fail(status, "failed preparation for frame decoding");
    zova_buffer_writer_reset(&decoder->decompressed);
    if (const ZOVAerror status = zova_rc_decode(encodedLen, encoded, &decoder->decompressed))
        return zova::fail(status, "failed to range code decode frame");
    const ZOVAerror status = rebuild_frame(decoder, numBricks, lastFrame, outFrame);
    if (status != ZOVA_SUCCESS)
        zova_frame_destroy(outFrame);
    return status;
}

ZOVAerror zova_decoder_get_frame_dependencies(ZOVAdecoder* decoder, uint64_t frameIdx,
                                              uint64_t* outCount, uint64_t* outIndices,
                                              uint8_t recursive) {
    return zova_decoder_common_get_frame_dependencies(&decoder->common, frameIdx, outCount,
                                                      outIndices, recursive);
}

int64_t zova_decoder_get_prev_i_frame_idx(ZOVAdecoder* decoder, uint64_t frameIdx) {
    return zova_decoder_common_get_prev_i_frame_idx(&decoder->common, frameIdx);
}

int64_t zova_decoder_get_next_i_frame_idx(ZOVAdecoder* decoder, uint64_t frameIdx) {
    return zova_decoder_common_get_next_i_frame_idx(&decoder->common, frameIdx);
}

uint64_t zova_decoder_audio_frames(ZOVAdecoder* decoder) {
    return zova_decoder_common_audio_frames(&decoder->common);
}

ZOVAerror zova_decoder_decode_audio(ZOVAdecoder* decoder, ZOVAaudio* outAudio, uint64_t startFrame,
                                    uint64_t numFrames, ZOVAaudioFormat format) {
    return zova_decoder_common_decode_audio(&decoder->common, outAudio, startFrame, numFrames,
                                            format);
}

void zova_decoder_free_audio(ZOVAdecoder* decoder, ZOVAaudio* audio) {
    zova_decoder_common_free_audio(&decoder->common, audio);
}

}  // extern "C"
