/* ZOVA video decoder: the common layer (header, tables, dependencies, audio)
 * and CPU frame decoding. */
#ifndef ZOVA_DECODER_H
#define ZOVA_DECODER_H

#include <stdio.h>

#include <zova/core.h>
#include <zova/format.h>
#include <zova/frame.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZOVAframeRef {
    uint64_t frameIdx;
    ZOVAframe* frame; /* borrowed, not changed */
} ZOVAframeRef;

typedef enum ZOVAaudioFormat {
    ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED = 0,
    ZOVA_AUDIO_FORMAT_RAW = 1,
    ZOVA_AUDIO_FORMAT_FLOAT_PLANAR = 2
} ZOVAaudioFormat;

typedef struct ZOVAaudio {
    uint64_t startFrame;
    uint64_t numFrames;
    uint32_t format; /* ZOVAaudioFormat */
    /* float* (interleaved), uint8_t* (raw) or float** (planar, one per channel) */
    void* data;
} ZOVAaudio;

typedef struct ZOVAdecoderCommon {
    uint64_t width; /* voxels */
    uint64_t height;
    uint64_t depth;
    float framerate;
    uint32_t frameCount;
    float duration;
    uint64_t* frameTable;
    uint64_t* audioChunkTable;
    ZOVAencodingParams encodingParams;
    ZOVAaudioParams audioParams;
    uint64_t audioChunkCount;
    uint64_t lastAudioChunkFrames;
    uint8_t isFile;
    union {
        ZOVAbufferReader mem;
        struct {
            FILE* file;
            uint64_t scratchCap;
            uint8_t* scratch;
        } file;
    } source;
} ZOVAdecoderCommon;

typedef struct ZOVAdecoder {
    ZOVAdecoderCommon common; /* first, so a decoder is also a common layer */
    uint64_t encodedMapWords;
    uint32_t* encodedMap;
    uint32_t* brickPositions; /* 3 u32 (bx, by, bz) per brick */
    ZOVAbufferWriter decompressed;
    ZOVAthreadPool* threadPool;
} ZOVAdecoder;

/* ---- common layer (each also accepts a ZOVAdecoder) ---- */

/* The record must be zeroed beforehand. */
ZOVA_API ZOVAerror zova_decoder_common_create_from_file(ZOVAdecoderCommon* common,
                                                        const char* path);
/* `data` is borrowed and must outlive the decoder. */
ZOVA_API ZOVAerror zova_decoder_common_create_from_mem(ZOVAdecoderCommon* common, uint64_t size,
                                                       const uint8_t* data);
ZOVA_API void zova_decoder_common_destroy(ZOVAdecoderCommon* common);
ZOVA_API ZOVAerror zova_decoder_common_prepare_decode(
    ZOVAdecoderCommon* common, uint64_t frameIdx, uint64_t numDependencies,
    const ZOVAframeRef* dependencies, uint64_t* outEncodedLen, const uint8_t** outEncoded,
    uint32_t* outNumBricks, ZOVAframe** outLastFrame);
ZOVA_API ZOVAerror zova_decoder_common_get_frame_dependencies(ZOVAdecoderCommon* common,
                                                              uint64_t frameIdx, uint64_t* outCount,
                                                              uint64_t* outIndices,
                                                              uint8_t recursive);
ZOVA_API int64_t zova_decoder_common_get_prev_i_frame_idx(ZOVAdecoderCommon* common,
                                                          uint64_t frameIdx);
ZOVA_API int64_t zova_decoder_common_get_next_i_frame_idx(ZOVAdecoderCommon* common,
                                                          uint64_t frameIdx);
ZOVA_API uint64_t zova_decoder_common_audio_frames(ZOVAdecoderCommon* common);
ZOVA_API ZOVAerror zova_decoder_common_decode_audio(ZOVAdecoderCommon* common, ZOVAaudio* outAudio,
                                                    uint64_t startFrame, uint64_t numFrames,
                                                    ZOVAaudioFormat format);
ZOVA_API void zova_decoder_common_free_audio(ZOVAdecoderCommon* common, ZOVAaudio* audio);

/* ---- CPU decoder ---- */

ZOVA_API ZOVAerror zova_decoder_create_from_file(ZOVAdecoder* decoder, const char* path);
ZOVA_API ZOVAerror zova_decoder_create_from_mem(ZOVAdecoder* decoder, uint64_t size,
                                                const uint8_t* data);
/* Sets how many threads decode each frame: `numThreads`, the calling thread
 * included, which works through the frame's tasks while it waits for the
 * numThreads - 1 workers of the decoder's pool. 1 starts no thread: every
 * frame is decoded on the calling thread. 0 is the default thread count
 * (zova_set_default_thread_count), resolved now, as create resolves it. The
 * decoded frames do not depend on the count.
 * Replaces the decoder's pool, which the decoder owns and releases at
 * destroy; must not be called while a frame is being decoded with it.
 * Fails with ZOVA_ERROR_INVALID_ARGUMENTS for a null decoder; with
 * ZOVA_ERROR_OUT_OF_MEMORY or ZOVA_ERROR_THREADING when the new pool cannot
 * be allocated or its threads cannot be started. On failure the decoder keeps
 * its previous pool and stays usable. */
ZOVA_API ZOVAerror zova_decoder_set_thread_count(ZOVAdecoder* decoder, uint32_t numThreads);
/* Creates `outFrame`; the caller destroys it with zova_frame_destroy. */
ZOVA_API ZOVAerror zova_decoder_decode_frame(ZOVAdecoder* decoder, uint64_t frameIdx,
                                             uint64_t numDependencies,
                                             const ZOVAframeRef* dependencies, ZOVAframe* outFrame);
ZOVA_API void zova_decoder_destroy(ZOVAdecoder* decoder);
ZOVA_API ZOVAerror zova_decoder_get_frame_dependencies(ZOVAdecoder* decoder, uint64_t frameIdx,
                                                       uint64_t* outCount, uint64_t* outIndices,
                                                       uint8_t recursive);
ZOVA_API int64_t zova_decoder_get_prev_i_frame_idx(ZOVAdecoder* decoder, uint64_t frameIdx);
ZOVA_API int64_t zova_decoder_get_next_i_frame_idx(ZOVAdecoder* decoder, uint64_t frameIdx);
ZOVA_API uint64_t zova_decoder_audio_frames(ZOVAdecoder* decoder);
ZOVA_API ZOVAerror zova_decoder_decode_audio(ZOVAdecoder* decoder, ZOVAaudio* outAudio,
                                             uint64_t startFrame, uint64_t numFrames,
                                             ZOVAaudioFormat format);
ZOVA_API void zova_decoder_free_audio(ZOVAdecoder* decoder, ZOVAaudio* audio);

/* ---- previous version 1.0 decoder ---- */

/* Reads version 1.0.0.0 files. Besides the decoded frame, every decode leaves,
 * for each occupied map cell, the brick's encoding in the version 1.1 form and
 * its version 1.1 handle, so that an upgrade copies bricks without coding them
 * again. The header fields, source, frame table and audio live in `common`,
 * shared with the current decoder. */
typedef struct ZOVAdecoderLegacy {
    ZOVAdecoderCommon common; /* first, so a legacy decoder is also a common layer */
    ZOVAencodingParamsLegacy encodingParams;
    uint64_t encodedMapWords;
    /* Results of the last successful decode_frame, valid until the next
     * decode_frame or destroy. The per-cell arrays hold meaningful entries
     * at the cells whose bit is set in encodedMap. */
    uint32_t* encodedMap;   /* the frame's occupancy bitmap */
    uint32_t lastFrameType; /* ZOVAframeType */
    uint32_t lastNumBricks;
    uint16_t* brickHandlesByCell; /* version 1.1 handle per cell */
    /* per cell: the version 1.1 encoding, inside groupWriters */
    const uint8_t** brickDataByCell;
    /* scratch */
    uint32_t* brickPositions; /* 3 u32 (bx, by, bz) per brick, version 1.0 order */
    /* writer g holds group g's decoded bytes; writers are kept and reused
     * from frame to frame */
    ZOVAbufferWriter* groupWriters;
    uint32_t numGroupWriters; /* groups of the last successful decode, 0 after a failure */
    ZOVAthreadPool* threadPool;
} ZOVAdecoderLegacy;

ZOVA_API ZOVAerror zova_decoder_legacy_create_from_file(ZOVAdecoderLegacy* decoder,
                                                        const char* path);
/* `data` is borrowed and must outlive the decoder. */
ZOVA_API ZOVAerror zova_decoder_legacy_create_from_mem(ZOVAdecoderLegacy* decoder, uint64_t size,
                                                       const uint8_t* data);
/* Sets how many threads decode each frame, with the meaning, failures and
 * ownership of zova_decoder_set_thread_count: `numThreads` threads, the
 * calling one included (1 starts no thread), 0 the default thread count
 * resolved now. Fails with ZOVA_ERROR_INVALID_ARGUMENTS for a null decoder;
 * with ZOVA_ERROR_OUT_OF_MEMORY or ZOVA_ERROR_THREADING when the new pool
 * cannot be made, the previous pool then kept. Neither the decoded frames nor
 * the per-cell results depend on the count. */
ZOVA_API ZOVAerror zova_decoder_legacy_set_thread_count(ZOVAdecoderLegacy* decoder,
                                                        uint32_t numThreads);
/* Creates `outFrame`; the caller destroys it with zova_frame_destroy. */
ZOVA_API ZOVAerror zova_decoder_legacy_decode_frame(ZOVAdecoderLegacy* decoder, uint64_t frameIdx,
                                                    uint64_t numDependencies,
                                                    const ZOVAframeRef* dependencies,
                                                    ZOVAframe* outFrame);
ZOVA_API void zova_decoder_legacy_destroy(ZOVAdecoderLegacy* decoder);
ZOVA_API ZOVAerror zova_decoder_legacy_get_frame_dependencies(ZOVAdecoderLegacy* decoder,
                                                              uint64_t frameIdx, uint64_t* outCount,
                                                              uint64_t* outIndices,
                                                              uint8_t recursive);
ZOVA_API int64_t zova_decoder_legacy_get_prev_i_frame_idx(ZOVAdecoderLegacy* decoder,
                                                          uint64_t frameIdx);
ZOVA_API int64_t zova_decoder_legacy_get_next_i_frame_idx(ZOVAdecoderLegacy* decoder,
                                                          uint64_t frameIdx);
ZOVA_API uint64_t zova_decoder_legacy_audio_frames(ZOVAdecoderLegacy* decoder);
ZOVA_API ZOVAerror zova_decoder_legacy_decode_audio(ZOVAdecoderLegacy* decoder, ZOVAaudio* outAudio,
                                                    uint64_t startFrame, uint64_t numFrames,
                                                    ZOVAaudioFormat format);
ZOVA_API void zova_decoder_legacy_free_audio(ZOVAdecoderLegacy* decoder, ZOVAaudio* audio);

#ifdef __cplusplus
}
#endif

#endif
