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

/* Owned by the caller; the encoder owns everything it points to. */
typedef struct ZOVAencoder {
    uint64_t width; /* voxels, multiples of 8 */
    uint64_t height;
    uint64_t depth;
    float framerate;
    uint32_t frameCount;
    ZOVAdynArrayUint64 frameTable;
    ZOVAencodingParams encodingParams;
    ZOVAframe lastFrame; /* reconstruction of the last frame, as a decoder sees it */

    ZOVAaudioParams audioParams;
    ZOVAdynArrayUint64 audioChunkTable;
    uint64_t audioChunkCount;
    uint64_t audioBufferFrames;
    uint8_t* audioBuffer;

    ZOVAmutex outFileMutex;
    FILE* outFile;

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
ZOVA_API ZOVAerror zova_encoder_encode_frame(ZOVAencoder* encoder, const ZOVAframe* frame);
ZOVA_API ZOVAerror zova_encoder_accept_audio_frames(ZOVAencoder* encoder, const uint8_t* data,
                                                    uint64_t numFrames);
/* Writes the last audio chunk, the tables and the header and releases the
 * encoder. After a failure the caller aborts. */
ZOVA_API ZOVAerror zova_encoder_finish(ZOVAencoder* encoder);
ZOVA_API void zova_encoder_abort(ZOVAencoder* encoder);

#ifdef __cplusplus
}
#endif

#endif
