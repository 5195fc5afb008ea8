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
/* Replaces the encoder's worker pool with one of `numThreads` workers (0, the
 * default at create: one fewer than the online cores, at least one). The
 * calling thread encodes too while it waits for them. The file does not
 * depend on it. */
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
