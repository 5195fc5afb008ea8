// CPU frame decoding: range decoding, the map, and bricks decoded on one
// worker pool kept for the decoder's life.
#include <zova/codec.h>
#include <zova/decoder.h>

#include <cstdlib>
#include <cstring>

#include "container/decoder_messages.hpp"
#include "container/frame_payload.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "entropy/range_decode_stream.hpp"
#include "frame/map_walk.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace {

// Intra bricks alone, or predictive ones against the previous frame at their
// own map position plus their motion vector.
class VideoBrickDecoder final : public zova::BrickDecoder {
  public:
    // Both pointers are borrowed and must outlive the decoder object. A null lastFrame means there
    // is no reference, and refusal then turns predictive bricks away.
    VideoBrickDecoder(const uint32_t* positions, const ZOVAframe* lastFrame)
        : positions_(positions), lastFrame_(lastFrame) {}

    // The handle carries the intra flag next to the length, so the flag has to be masked off
    // before the value is used as a byte count.
    uint64_t length_of(uint16_t handle) const override {
        return handle & ZOVA_BRICK_HANDLE_LENGTH_MASK;
    }
    // Null means the brick is accepted. Predictive handles are caught here because decode passes
    // lastFrame_ on without testing it.
    const zova::PayloadFailure* refusal(uint16_t handle) const override {
        // Without a reference frame a predictive brick has nothing to predict from.
        if (lastFrame_ == nullptr && !(handle & ZOVA_BRICK_HANDLE_INTRA))
            return &zova::kPredictiveInIntra;
        return nullptr;
    }
    ZOVAerror decode(ZOVAbufferReader* in, uint16_t handle, uint32_t index,
                     ZOVAbrick* out) const override {
        if (handle & ZOVA_BRICK_HANDLE_INTRA)
            return zova_brick_decode_intra(in, out);
        // Positions are stored as x, y, z triples, so brick 2 reads entries 6, 7 and 8. The index
        // is widened first because three times a large 32-bit index would wrap.
        const uint32_t* pos = &positions_[3 * uint64_t{index}];
        return zova_brick_decode_predictive(in, out, pos[0], pos[1], pos[2], lastFrame_);
    }

  private:
    const uint32_t* positions_;
    const ZOVAframe* lastFrame_;
};

// The header's dimensions are in voxels and a map cell is one brick of 8 voxels a side, so 256 x
// 128 x 64 voxels give 32 x 16 x 8 = 4096 cells.
uint64_t map_cells(const ZOVAdecoderCommon& c) {
    return zova::cell_count(c.width / 8, c.height / 8, c.depth / 8);
}

// The bitmap and brick positions are sized by the header's dimensions, which
// cost a file nothing to claim; they are allocated for the first frame whose
// payload really holds a bitmap that large, and kept.
ZOVAerror create_map_scratch(ZOVAdecoder* decoder) {
    // The two buffers are either both allocated or both null, so testing one of them is enough.
    if (decoder->encodedMap != nullptr)
        return ZOVA_SUCCESS;
    const uint64_t cells = map_cells(decoder->common);
    decoder->encodedMap = zova::allocate_array<uint32_t>(decoder->encodedMapWords).release();
    // Sized for a map with every cell filled, three coordinates per cell, so that later frames
    // with more bricks fit without a new allocation: 4096 cells take 12288 entries.
    decoder->brickPositions = zova::allocate_array<uint32_t>(3 * cells).release();
    if (decoder->encodedMap != nullptr && decoder->brickPositions != nullptr)
        return ZOVA_SUCCESS;
    // One of the two may have been allocated. Freeing and clearing both restores the
    // both-or-neither rule, so a later frame tries again and zova_decoder_destroy does not free
    // them twice.
    std::free(decoder->encodedMap);
    std::free(decoder->brickPositions);
    decoder->encodedMap = nullptr;
    decoder->brickPositions = nullptr;
    return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate decoder scratch buffers");
}

ZOVAerror create_scratch(ZOVAdecoder* decoder) {
    // Only the bitmap's size is worked out here; create_map_scratch allocates it later from this
    // count.
    decoder->encodedMapWords = zova::bitmap_words(map_cells(decoder->common));
    if (zova_buffer_writer_create(&decoder->decompressed, 0) != ZOVA_SUCCESS)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate decoder scratch buffers");
    if (const ZOVAerror status = zova::create_task_pool(&decoder->threadPool, 0))
        return zova::fail(status, "failed to create decoder thread pool");
    return ZOVA_SUCCESS;
}

// The common part is created while the caller's arguments are evaluated, so it is already in place
// when create_scratch reads its dimensions. If the scratch fails, everything made so far is
// released here and the caller has nothing to destroy.
ZOVAerror finish_create(ZOVAdecoder* decoder, ZOVAerror commonStatus) {
    ZOVA_TRY(commonStatus);
    const ZOVAerror status = create_scratch(decoder);
    if (status != ZOVA_SUCCESS)
        zova_decoder_destroy(decoder);
    return status;
}

// Range decodes the frame's stream and rebuilds the frame from it; `frame`
// is created here unless the stream is refused before.
ZOVAerror decode_stream(ZOVAdecoder* decoder, uint64_t encodedLen, const uint8_t* encoded,
                        uint32_t numBricks, const ZOVAframe* lastFrame, ZOVAframe* frame) {
    const ZOVAdecoderCommon& c = decoder->common;
    // The byte buffer, bitmap and positions belong to the decoder and are reused for each frame,
    // so two decodes on one decoder must not overlap.
    zova_buffer_writer_reset(&decoder->decompressed);
    zova::rc::StreamDecode stream;
    if (const ZOVAerror status = stream.prepare(encodedLen, encoded, &decoder->decompressed))
        return zova::fail(status, zova::kVideoFailures.rangeFailed);
    // Size checks come before anything sized by numBricks or the map is allocated.
    const zova::PayloadFailure* refused = zova::payload_size_refusal(
        stream.total(), map_cells(c), numBricks, zova::kMinBrickEncoding, zova::kVideoFailures);
    // A refused stream skips both allocations. The refusal still goes to decode_stream_payload,
    // with the frame as zeroed by zova_decoder_decode_frame.
    if (refused == nullptr) {
        ZOVA_TRY(create_map_scratch(decoder));
        ZOVA_TRY(zova_frame_create_preallocated(frame, static_cast<uint32_t>(c.width / 8),
                                                static_cast<uint32_t>(c.height / 8),
                                                static_cast<uint32_t>(c.depth / 8), numBricks, 0));
    }
    // brickPositions is read only now, after create_map_scratch may have set it. The brick decoder
    // shares that array with this call, so a brick's position must be in place before the brick is
    // decoded. The temporary decoder lives until the call returns.
    return zova::decode_stream_payload(decoder->threadPool, stream, decoder->decompressed.buf,
                                       VideoBrickDecoder(decoder->brickPositions, lastFrame),
                                       numBricks, decoder->encodedMap, decoder->brickPositions,
                                       frame, refused, zova::kVideoFailures);
}

}  // namespace

extern "C" {

ZOVAerror zova_decoder_create_from_file(ZOVAdecoder* decoder, const char* path) {
    ZOVA_REQUIRE(decoder);
    // Must come before the common part is filled in, which it would otherwise wipe. It also leaves
    // the scratch pointers null, which create_map_scratch and the cleanup after a partial creation
    // depend on.
    std::memset(decoder, 0, sizeof(*decoder));
    return finish_create(decoder, zova_decoder_common_create_from_file(&decoder->common, path));
}

ZOVAerror zova_decoder_create_from_mem(ZOVAdecoder* decoder, uint64_t size, const uint8_t* data) {
    ZOVA_REQUIRE(decoder);
    std::memset(decoder, 0, sizeof(*decoder));
    return finish_create(decoder,
                         zova_decoder_common_create_from_mem(&decoder->common, size, data));
}

// Needs a non-null decoder. The pool goes first, ahead of the buffers its tasks work on, and the
// final clearing leaves no stale pointers behind.
void zova_decoder_destroy(ZOVAdecoder* decoder) {
    zova_thread_pool_destroy(decoder->threadPool);
    zova_buffer_writer_destroy(&decoder->decompressed);
    std::free(decoder->encodedMap);
    std::free(decoder->brickPositions);
    zova_decoder_common_destroy(&decoder->common);
    std::memset(decoder, 0, sizeof(*decoder));
}

// The pool is kept between frames, so the new count holds for later decodes. Do not call this
// while a frame is being decoded on the same decoder.
ZOVAerror zova_decoder_set_thread_count(ZOVAdecoder* decoder, uint32_t numThreads) {
    ZOVA_REQUIRE(decoder);
    if (const ZOVAerror status = zova::replace_task_pool(&decoder->threadPool, numThreads))
        return zova::fail(status, "failed to create decoder thread pool");
    return ZOVA_SUCCESS;
}

ZOVAerror zova_decoder_decode_frame(ZOVAdecoder* decoder, uint64_t frameIdx,
                                    uint64_t numDependencies, const ZOVAframeRef* dependencies,
                                    ZOVAframe* outFrame) {
    ZOVA_REQUIRE(decoder);
    ZOVA_REQUIRE(outFrame);
    // Cleared before anything can fail, so the error paths find either an empty frame or one built
    // by this call. Earlier contents are overwritten, not freed: a frame still in use must be
    // destroyed by the caller first.
    std::memset(outFrame, 0, sizeof(*outFrame));
    uint64_t encodedLen = 0;
    const uint8_t* encoded = nullptr;
    uint32_t numBricks = 0;
    // Stays null unless the prepare step supplies a reference frame, and that null is what makes
    // VideoBrickDecoder refuse predictive bricks.
    ZOVAframe* lastFrame = nullptr;
    if (const ZOVAerror status = zova_decoder_common_prepare_decode(
            &decoder->common, frameIdx, numDependencies, dependencies, &encodedLen, &encoded,
            &numBricks, &lastFrame))
        return zova::fail(status, zova::kPrepareFailed);
    const ZOVAerror status =
        decode_stream(decoder, encodedLen, encoded, numBricks, lastFrame, outFrame);
    // Covers failures both before and after the frame was created; in the first case outFrame is
    // still all zero.
    if (status != ZOVA_SUCCESS)
        zova_frame_destroy(outFrame);
    return status;
}

ZOVAerror zova_decoder_get_frame_dependencies(ZOVAdecoder* decoder, uint64_t frameIdx,
                                              uint64_t* outCount, uint64_t* outIndices,
                                              uint8_t recursive) {
    ZOVA_REQUIRE(decoder);
    return zova_decoder_common_get_frame_dependencies(&decoder->common, frameIdx, outCount,
                                                      outIndices, recursive);
}

// The result is signed to leave room for "none": first_frame_to_decode treats a negative I-frame
// index that way.
int64_t zova_decoder_get_prev_i_frame_idx(ZOVAdecoder* decoder, uint64_t frameIdx) {
    return zova_decoder_common_get_prev_i_frame_idx(&decoder->common, frameIdx);
}

int64_t zova_decoder_get_next_i_frame_idx(ZOVAdecoder* decoder, uint64_t frameIdx) {
    return zova_decoder_common_get_next_i_frame_idx(&decoder->common, frameIdx);
}

uint64_t zova_decoder_audio_frames(ZOVAdecoder* decoder) {
    return zova_decoder_common_audio_frames(&decoder->common);
}

// Audio goes through the common part alone, so it needs neither the map scratch nor a decoded
// video frame.
ZOVAerror zova_decoder_decode_audio(ZOVAdecoder* decoder, ZOVAaudio* outAudio, uint64_t startFrame,
                                    uint64_t numFrames, ZOVAaudioFormat format) {
    ZOVA_REQUIRE(decoder);
    return zova_decoder_common_decode_audio(&decoder->common, outAudio, startFrame, numFrames,
                                            format);
}

// Call this before zova_decoder_destroy, which tears down the common part used here.
void zova_decoder_free_audio(ZOVAdecoder* decoder, ZOVAaudio* audio) {
    zova_decoder_common_free_audio(&decoder->common, audio);
}

}  // extern "C"
