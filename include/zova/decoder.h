/* ZOVA video decoder: the common layer (header, tables, dependencies, audio)
 * and CPU frame decoding.
 *
 * The common layer reads a file's header and tables from a file or from a
 * caller's memory block and locates frame records; a player that decodes
 * payloads itself (on the GPU) needs only it. ZOVAdecoder adds CPU frame
 * decoding, ZOVAdecoderLegacy reads version 1.0 files; both begin with a
 * common layer, so the common functions accept them too (but each is
 * destroyed with its own destroy). A decoder keeps no frames: the caller
 * passes the decoded frame that a P-frame depends on. One call at a time
 * per decoder: calls share the source's position and scratch. */
#ifndef ZOVA_DECODER_H
#define ZOVA_DECODER_H

#include <stdio.h>

#include <zova/core.h>
#include <zova/format.h>
#include <zova/frame.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A decoded frame offered as a dependency: its index and the frame. */
typedef struct ZOVAframeRef {
    uint64_t frameIdx;
    ZOVAframe* frame; /* borrowed, not changed */
} ZOVAframeRef;

/* Float formats hold each sample as an f32 in -1.0 to 1.0 (the integer
 * divided by 2^(8 x bytesPerSample - 1)); raw holds the stored bytes. */
typedef enum ZOVAaudioFormat {
    ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED = 0,
    ZOVA_AUDIO_FORMAT_RAW = 1,
    ZOVA_AUDIO_FORMAT_FLOAT_PLANAR = 2
} ZOVAaudioFormat;

/* A decoded run of audio frames startFrame to startFrame + numFrames - 1. */
typedef struct ZOVAaudio {
    uint64_t startFrame;
    uint64_t numFrames;
    uint32_t format; /* ZOVAaudioFormat */
    /* float* (interleaved), uint8_t* (raw) or float** (planar, one per channel) */
    void* data;
} ZOVAaudio;

/* The header's fields, widened, and the tables, owned. A memory source reads
 * the caller's block (borrowed: it must outlive the decoder); a file source
 * owns its open file and the scratch block that receives one frame record at
 * a time. */
typedef struct ZOVAdecoderCommon {
    uint64_t width; /* voxels */
    uint64_t height;
    uint64_t depth;
    float framerate;
    uint32_t frameCount;
    float duration;            /* frameCount / framerate when the stored value is off */
    uint64_t* frameTable;      /* frameCount entries: offset | type << 56 */
    uint64_t* audioChunkTable; /* audioChunkCount file offsets; null for none */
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

/* The rest is the decoder's scratch: the bitmap and brick positions
 * (allocated by the first frame decoded, then kept), the range-decoded
 * payload and the worker pool. */
typedef struct ZOVAdecoder {
    ZOVAdecoderCommon common; /* first, so a decoder is also a common layer */
    uint64_t encodedMapWords;
    uint32_t* encodedMap;
    uint32_t* brickPositions; /* 3 u32 (bx, by, bz) per brick */
    ZOVAbufferWriter decompressed;
    ZOVAthreadPool* threadPool;
} ZOVAdecoder;

/* ---- common layer (each also accepts a ZOVAdecoder) ---- */

/* The record must be zeroed beforehand. Opens `path` and reads and checks
 * the version 1.1.0.x header (magic, version, dimensions non-zero multiples
 * of 8 with fewer than 2^32 brick cells, frame rate above 0, at least one
 * frame; a gopSize of 0, or a duration off by more than 0.1 which is then
 * corrected, only logs a warning) and loads the frame and audio chunk
 * tables. The caller destroys it with zova_decoder_common_destroy. Fails
 * with ZOVA_ERROR_FILE_OPEN, ZOVA_ERROR_FILE_READ when the header or a table
 * cannot be read, ZOVA_ERROR_INVALID_INPUT for a refused header or a table
 * larger than the file, ZOVA_ERROR_OUT_OF_MEMORY; nothing is then left to
 * destroy. */
ZOVA_API ZOVAerror zova_decoder_common_create_from_file(ZOVAdecoderCommon* common,
                                                        const char* path);
/* `data` is borrowed and must outlive the decoder. Otherwise as from_file
 * over the `size` bytes at `data`, which are not copied; reading past them
 * fails with ZOVA_ERROR_FILE_READ. */
ZOVA_API ZOVAerror zova_decoder_common_create_from_mem(ZOVAdecoderCommon* common, uint64_t size,
                                                       const uint8_t* data);
/* Frees the tables and, for a file, closes it and frees its scratch; the
 * record is zeroed, so a second destroy does nothing. Only for a record made
 * by the common create functions. */
ZOVA_API void zova_decoder_common_destroy(ZOVAdecoderCommon* common);
/* Locates frame `frameIdx`'s record and checks its type and dependency, for
 * callers that decode the payload themselves. On success `*outEncoded` and
 * `*outEncodedLen` give the range-coded payload, `*outNumBricks` the brick
 * count and `*outLastFrame` the reference: null for an I-frame, for a P-frame
 * the frame of the first of the `numDependencies` entries of `dependencies`
 * whose frameIdx is frameIdx - 1 (the caller's frame, borrowed). The payload is
 * borrowed too: from a memory source it points into the caller's block; from a
 * file into the decoder's scratch, valid until the decoder reads its next
 * record (any prepare_decode or decode_frame on it) or is destroyed. Its length
 * may run past the stream, over later records, audio or tables, which decoding
 * never reads. Fails with ZOVA_ERROR_INVALID_ARGUMENTS for an index past the
 * last frame, ZOVA_ERROR_INVALID_INPUT for a record outside the source, an
 * unknown frame type or a P-frame at index 0, ZOVA_ERROR_RUNTIME when the
 * dependency was not supplied, ZOVA_ERROR_FILE_READ when the record cannot be
 * read or is shorter than 4 bytes, ZOVA_ERROR_OUT_OF_MEMORY when the scratch
 * cannot grow; `*outLastFrame` is then null, the other outputs unset. */
ZOVA_API ZOVAerror zova_decoder_common_prepare_decode(
    ZOVAdecoderCommon* common, uint64_t frameIdx, uint64_t numDependencies,
    const ZOVAframeRef* dependencies, uint64_t* outEncodedLen, const uint8_t** outEncoded,
    uint32_t* outNumBricks, ZOVAframe** outLastFrame);
/* Stores in `*outCount` how many frames must be decoded before frame
 * `frameIdx` and, when `outIndices` is not null, their indices in increasing
 * order (room for that many: ask first with null). With `recursive` 0 only
 * the direct dependency (frameIdx - 1 for a P-frame, none for an I-frame);
 * otherwise the whole chain from the nearest earlier I-frame. Fails with
 * ZOVA_ERROR_INVALID_ARGUMENTS for an index past the last frame and
 * ZOVA_ERROR_INVALID_INPUT for an unknown frame type or a P-frame with no
 * I-frame before it. */
ZOVA_API ZOVAerror zova_decoder_common_get_frame_dependencies(ZOVAdecoderCommon* common,
                                                              uint64_t frameIdx, uint64_t* outCount,
                                                              uint64_t* outIndices,
                                                              uint8_t recursive);
/* The nearest I-frame at or before (prev) or at or after (next) `frameIdx`,
 * or -1 when there is none or the index is past the last frame. They trust
 * their pointer. */
ZOVA_API int64_t zova_decoder_common_get_prev_i_frame_idx(ZOVAdecoderCommon* common,
                                                          uint64_t frameIdx);
ZOVA_API int64_t zova_decoder_common_get_next_i_frame_idx(ZOVAdecoderCommon* common,
                                                          uint64_t frameIdx);
/* The file's audio frames: 0 without audio or without chunks. */
ZOVA_API uint64_t zova_decoder_common_audio_frames(ZOVAdecoderCommon* common);
/* Decodes audio frames startFrame to startFrame + numFrames - 1 into
 * `*outAudio`, converted to `format` (float formats take samples of 1 to 4
 * bytes). `data` is allocated here, also for 0 frames, and freed with the
 * free_audio of the same decoder while it lives, since freeing reads its
 * channel count. Fails with ZOVA_ERROR_INVALID_ARGUMENTS for an unknown format,
 * ZOVA_ERROR_INVALID_INPUT for a run past the end of the audio (logging
 * nothing), for wider samples in a float format, a sample rate of 0 or chunks
 * that the file does not hold, ZOVA_ERROR_FILE_READ when a chunk cannot be
 * read, ZOVA_ERROR_OUT_OF_MEMORY (logging nothing); `*outAudio` is then
 * unchanged and nothing is left to free. */
ZOVA_API ZOVAerror zova_decoder_common_decode_audio(ZOVAdecoderCommon* common, ZOVAaudio* outAudio,
                                                    uint64_t startFrame, uint64_t numFrames,
                                                    ZOVAaudioFormat format);
/* Frees what decode_audio allocated and sets `audio->data` to null. */
ZOVA_API void zova_decoder_common_free_audio(ZOVAdecoderCommon* common, ZOVAaudio* audio);

/* ---- CPU decoder ---- */

/* Zero the record and open the source as the common create functions do,
 * then make the decoding scratch and worker pool (the default thread count,
 * see below). The caller destroys the decoder with zova_decoder_destroy. Fail
 * as the common create functions, or with ZOVA_ERROR_OUT_OF_MEMORY or
 * ZOVA_ERROR_THREADING; nothing is then left to destroy. For
 * the memory form, `data` is borrowed and must outlive the decoder. */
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
/* Creates `outFrame`; the caller destroys it with zova_frame_destroy. Decodes
 * frame `frameIdx` into it (it is overwritten, so it must not hold a live
 * frame): bricks in slots 0 onward in map order, no slot free. A P-frame
 * needs frame frameIdx - 1 among `dependencies`, as prepare_decode says; an
 * I-frame ignores them. Fails as zova_decoder_common_prepare_decode does,
 * with zova_rc_decode's status for a damaged stream, with
 * ZOVA_ERROR_FILE_READ for a payload shorter than its bitmap or a brick cut
 * short, ZOVA_ERROR_INVALID_INPUT when the bitmap does not match the brick
 * count, the handles or brick data run past the payload, an I-frame holds a
 * predicted brick or a brick is damaged, and ZOVA_ERROR_OUT_OF_MEMORY;
 * `outFrame` is then zero. */
ZOVA_API ZOVAerror zova_decoder_decode_frame(ZOVAdecoder* decoder, uint64_t frameIdx,
                                             uint64_t numDependencies,
                                             const ZOVAframeRef* dependencies, ZOVAframe* outFrame);
/* Releases everything the decoder owns and zeroes the record, so a second
 * destroy does nothing; frames it decoded stay the caller's. */
ZOVA_API void zova_decoder_destroy(ZOVAdecoder* decoder);
/* As their common counterparts, on the decoder's common layer. */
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

/* As the current decoder's create functions, for version 1.0.0.0 exactly
 * (any other version is refused with ZOVA_ERROR_INVALID_INPUT); `common`
 * then holds the encoding parameters in the current form, without the group
 * size. Decoding runs on 8 worker threads. The caller destroys the decoder
 * with zova_decoder_legacy_destroy. */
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
/* Creates `outFrame`; the caller destroys it with zova_frame_destroy. As
 * zova_decoder_decode_frame for a version 1.0 record; the results of the
 * previous decode end when the call starts, and on success the per-cell
 * results describe this frame. Fails also with ZOVA_ERROR_INVALID_INPUT for
 * a group table that does not fit the record or whose voxel counts do not
 * add up, and with zova_rc_legacy_decode's and zova_brick_decode_legacy's
 * statuses; `outFrame` is then zero. */
ZOVA_API ZOVAerror zova_decoder_legacy_decode_frame(ZOVAdecoderLegacy* decoder, uint64_t frameIdx,
                                                    uint64_t numDependencies,
                                                    const ZOVAframeRef* dependencies,
                                                    ZOVAframe* outFrame);
/* Releases everything and zeroes the record; a second destroy does nothing. */
ZOVA_API void zova_decoder_legacy_destroy(ZOVAdecoderLegacy* decoder);
/* As their common counterparts, on the decoder's common layer. */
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
