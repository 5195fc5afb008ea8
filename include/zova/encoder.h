/* ZOVA streaming video encoder. */
#ifndef ZOVA_ENCODER_H
#define ZOVA_ENCODER_H

#include <stdio.h>

#include <zova/core.h>
#include <zova/format.h>
#include <zova/frame.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Owned by the caller; the encoder owns everything it points to. Callers may
 * read the size, frame rate, parameters and counters; the rest is scratch,
 * kept from frame to frame. */
typedef struct ZOVAencoder {
    uint64_t width; /* voxels, multiples of 8 */
    uint64_t height;
    uint64_t depth;
    float framerate;
    uint32_t frameCount;           /* frames written, the index of the next */
    ZOVAdynArrayUint64 frameTable; /* offset | type << 56 per frame written */
    ZOVAencodingParams encodingParams;
    /* Reconstruction of the last frame, as a decoder sees it; live once
     * frameCount is above 0. */
    ZOVAframe lastFrame;

    ZOVAaudioParams audioParams;
    ZOVAdynArrayUint64 audioChunkTable; /* file offset of each chunk written */
    uint64_t audioChunkCount;
    uint64_t audioBufferFrames; /* audio frames waiting for their chunk to fill */
    uint8_t* audioBuffer;       /* one chunk, with audio only */

    ZOVAmutex outFileMutex; /* lets frames and audio be appended from two threads */
    FILE* outFile;

    /* Per-frame scratch: the occupancy bitmap, the brick list, the jobs'
     * writers, the handles, the coded payload and its pieces. */
    uint64_t encodedMapWords;
    uint32_t* encodedMap;
    ZOVAbufferWriter brickList;
    ZOVAbufferWriter brickWriters;
    ZOVAbufferWriter brickHandles;
    ZOVAbufferWriter compressedFrame;
    ZOVAbufferWriter segmentPtrs;
    ZOVAbufferWriter segmentLens;
    /* Occupancy (64 bytes) of each brick of lastFrame, and of the frame being
     * reconstructed; swapped once a frame is written. */
    ZOVAbufferWriter lastFrameMasks;
    ZOVAbufferWriter reconMasks;
    ZOVAthreadPool* threadPool;
} ZOVAencoder;

/* Creates `outputPath` (replacing a file there) with a zero placeholder
 * header and makes `encoder` an encoder of width x height x depth voxels at
 * `framerate` frames per second; the two records are copied. The caller ends
 * it with zova_encoder_finish or zova_encoder_abort. Fails with
 * ZOVA_ERROR_INVALID_ARGUMENTS, before any file is touched, for a null or
 * empty path, a dimension that is not a non-zero multiple of 8 within 32
 * bits, 2^32 brick cells or more, a frame rate that is not finite and above
 * 0, vqRangeCutoff outside 0.0 to 1.0, an unknown motionVectors or audio
 * with a sample rate of 0; a gopSize of 0 is accepted. Fails also with
 * ZOVA_ERROR_FILE_OPEN when the file cannot be created, ZOVA_ERROR_FILE_WRITE
 * when its placeholder cannot be written, ZOVA_ERROR_OUT_OF_MEMORY or
 * ZOVA_ERROR_THREADING. On failure the record is zero and needs no abort,
 * but a file created before the failure stays on disk. */
ZOVA_API ZOVAerror zova_encoder_create(ZOVAencoder* encoder, uint64_t width, uint64_t height,
                                       uint64_t depth, float framerate,
                                       ZOVAencodingParams encodingParams,
                                       ZOVAaudioParams audioParams, const char* outputPath);
/* Sets how many threads encode each frame: `numThreads`, the calling thread
 * included, which works through the frame's tasks while it waits for the
 * numThreads - 1 workers of the encoder's pool. 1 starts no thread: every
 * frame is encoded on the calling thread. 0 is the default thread count
 * (zova_set_default_thread_count), resolved now, as create resolves it. The
 * file's bytes do not depend on the count.
 * Replaces the encoder's pool, which the encoder owns and releases at finish
 * or abort; must not be called while a frame is being encoded (audio may
 * still arrive from another thread).
 * Fails with ZOVA_ERROR_INVALID_ARGUMENTS for a null encoder; with
 * ZOVA_ERROR_OUT_OF_MEMORY or ZOVA_ERROR_THREADING when the new pool cannot
 * be allocated or its threads cannot be started. On failure the encoder keeps
 * its previous pool and stays usable. */
ZOVA_API ZOVAerror zova_encoder_set_thread_count(ZOVAencoder* encoder, uint32_t numThreads);
/* Encodes `frame` (only read; the caller keeps it) as the next frame and
 * appends its record to the file: an I-frame when frameCount is a multiple of
 * gopSize, else a P-frame predicted from lastFrame. A frame without any brick
 * is encoded too. Fails with ZOVA_ERROR_INVALID_ARGUMENTS when the frame's size
 * in bricks is not the encoder's, and with ZOVA_ERROR_OUT_OF_MEMORY or the
 * codecs' or range coder's status while coding; the file, frameCount and
 * lastFrame are then as before and the encoder goes on. A failure while the
 * record is appended (ZOVA_ERROR_FILE_WRITE, or ZOVA_ERROR_OUT_OF_MEMORY for
 * the frame table) leaves the output unusable: the caller aborts. May run on
 * one thread while audio is accepted on another, never alongside itself. */
ZOVA_API ZOVAerror zova_encoder_encode_frame(ZOVAencoder* encoder, const ZOVAframe* frame);
/* Takes `numFrames` audio frames from `data` (numFrames x numChannels x
 * bytesPerSample bytes, copied) and writes every chunk of sampleRate frames
 * to the file as it fills; the rest waits for later calls or finish. Fails
 * with ZOVA_ERROR_INVALID_INPUT for an encoder without audio; a chunk that
 * cannot be written (ZOVA_ERROR_FILE_WRITE, or ZOVA_ERROR_OUT_OF_MEMORY for
 * the chunk table) leaves the output unusable. May run on one thread while
 * frames are encoded on another, never alongside itself. */
ZOVA_API ZOVAerror zova_encoder_accept_audio_frames(ZOVAencoder* encoder, const uint8_t* data,
                                                    uint64_t numFrames);
/* Writes the last audio chunk, the tables and the header and releases the
 * encoder. After a failure the caller aborts. Call it once every frame and
 * audio call has returned. Fails with ZOVA_ERROR_INVALID_INPUT when no frame
 * was encoded, ZOVA_ERROR_FILE_WRITE when the file cannot be written or
 * closed, ZOVA_ERROR_OUT_OF_MEMORY for the chunk table; the encoder is then
 * not released. */
ZOVA_API ZOVAerror zova_encoder_finish(ZOVAencoder* encoder);
/* Releases the encoder without finishing: the file is closed as it is, its
 * header still zero, so readers reject it. The record is zeroed, so a second
 * abort, or one after a failed create, does nothing. */
ZOVA_API void zova_encoder_abort(ZOVAencoder* encoder);

#ifdef __cplusplus
}
#endif

#endif
