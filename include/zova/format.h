/* ZOVA video file format: constants and the records stored in the header. */
#ifndef ZOVA_FORMAT_H
#define ZOVA_FORMAT_H

#include <zova/core.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stored little-endian, so a file begins with the bytes "avoz". */
#define ZOVA_MAGIC_WORD \
    (((uint32_t)'z' << 24) | ((uint32_t)'o' << 16) | ((uint32_t)'v' << 8) | (uint32_t)'a')
#define ZOVA_MAKE_VERSION(major, minor, patch, build)                                   \
    (((uint32_t)(major) << 24) | ((uint32_t)(minor) << 16) | ((uint32_t)(patch) << 8) | \
     (uint32_t)(build))
/* The version this library writes: 1.1.0.3. */
#define ZOVA_VERSION ZOVA_MAKE_VERSION(1, 1, 0, 3)
#define ZOVA_FILE_HEADER_SIZE 96

/* An I-frame decodes alone; a P-frame may hold bricks predicted from the
 * decoded frame just before it. */
typedef enum ZOVAframeType {
    ZOVA_FRAME_TYPE_INTRA = 0,
    ZOVA_FRAME_TYPE_PREDICTIVE = 1
} ZOVAframeType;

/* How far the encoder searches the previous frame for each predicted brick:
 * not at all (the brick's own position), steps of one voxel (at most three),
 * or steps of two voxels until nothing improves, then one of one voxel. */
typedef enum ZOVAmotionVectors {
    ZOVA_MOTION_VECTORS_OFF = 0,
    ZOVA_MOTION_VECTORS_FAST = 1,
    ZOVA_MOTION_VECTORS_FULL = 2
} ZOVAmotionVectors;

/* Frame table entry: offset in bits 0-55, frame type in bits 56-63. */
#define ZOVA_FRAME_OFFSET_MASK 0x00FFFFFFFFFFFFFFull
#define ZOVA_FRAME_TYPE_SHIFT 56

/* Brick handle: encoding length in bits 0-14, bit 15 set for intra bricks. */
#define ZOVA_BRICK_HANDLE_INTRA 0x8000u
#define ZOVA_BRICK_HANDLE_LENGTH_MASK 0x7FFFu

/* 12 bytes, the same in memory and in the file header. An audio frame is
 * numChannels samples, channel 0 first; a sample is a little-endian two's
 * complement integer of bytesPerSample bytes. Audio is stored in chunks of
 * sampleRate frames (one second), the last one possibly shorter. */
typedef struct ZOVAaudioParams {
    uint8_t hasAudio; /* 1 with audio; 0 without, the other fields then meaningless */
    uint8_t reserved0;
    uint16_t numChannels;
    uint32_t sampleRate; /* audio frames per second */
    uint16_t bytesPerSample;
    uint16_t reserved1;
} ZOVAaudioParams;

/* 16 bytes, the same in memory and in the file header. How a file was
 * encoded; decoding does not need them. Frame k is an I-frame when k mod
 * gopSize is 0 (a gopSize of 0 makes every frame after the first a P-frame).
 * The colours of a brick, or of its differences from the prediction, are
 * reduced to at most vqMaxCentroids colours (0 acts as 1); boxes of colours
 * stop being split once none spans more than vqRangeCutoff (0.0 to 1.0 of a
 * channel's range; twice that for differences) on any channel, so 1.0 gives
 * one colour per brick. */
typedef struct ZOVAencodingParams {
    uint32_t gopSize;
    uint32_t motionVectors; /* ZOVAmotionVectors */
    float vqRangeCutoff;
    uint8_t vqMaxCentroids;
    uint8_t reserved[3];
} ZOVAencodingParams;

/* The 96-byte header at offset 0 of a file, written last: a file whose
 * writing did not finish has a zero header. The frame table holds
 * frameCount entries, the audio chunk table audioChunkCount file offsets of
 * chunks, both at absolute file offsets. */
typedef struct ZOVAfileHeader {
    uint32_t magic;   /* ZOVA_MAGIC_WORD */
    uint32_t version; /* ZOVA_MAKE_VERSION layout */
    uint32_t width;   /* voxels, multiples of 8 */
    uint32_t height;
    uint32_t depth;
    float framerate; /* frames per second */
    uint32_t frameCount;
    float duration; /* seconds, frameCount / framerate */
    ZOVAaudioParams audioParams;
    uint32_t reserved;
    uint64_t audioChunkCount;
    uint64_t lastAudioChunkFrames; /* frames of the last chunk; sampleRate when full or none */
    ZOVAencodingParams encodingParams;
    uint64_t frameTableOffset;
    uint64_t audioChunkTableOffset;
} ZOVAfileHeader;

/* ---- previous version 1.0.0.0, read for playback and upgrade ---- */

#define ZOVA_VERSION_LEGACY ZOVA_MAKE_VERSION(1, 0, 0, 0)
#define ZOVA_FILE_HEADER_SIZE_LEGACY 104

/* 20 bytes: the current parameters plus the brick group size. */
typedef struct ZOVAencodingParamsLegacy {
    uint32_t gopSize;
    /* Bricks per range-coded brick group; 0 means one group per frame. */
    uint32_t maxBricksPerGroup;
    uint32_t motionVectors; /* ZOVAmotionVectors */
    float vqRangeCutoff;
    uint8_t vqMaxCentroids;
    uint8_t reserved[3];
} ZOVAencodingParamsLegacy;

/* The 104-byte header at offset 0 of a version 1.0 file; its fields mean
 * what those of the current header do. */
typedef struct ZOVAfileHeaderLegacy {
    uint32_t magic;
    uint32_t version;
    uint32_t width; /* voxels */
    uint32_t height;
    uint32_t depth;
    float framerate;
    uint32_t frameCount;
    float duration;
    ZOVAaudioParams audioParams;
    uint32_t reserved0;
    uint64_t audioChunkCount;
    uint64_t lastAudioChunkFrames;
    ZOVAencodingParamsLegacy encodingParams;
    uint32_t reserved1;
    uint64_t frameTableOffset;
    uint64_t audioChunkTableOffset;
} ZOVAfileHeaderLegacy;

/* Version 1.0 frame record: numBricks (u32), numVoxels (u64), the plain
 * bitmap, then one (u64 offset, u64 voxel count) entry per brick group. */
#define ZOVA_LEGACY_RECORD_FIXED_SIZE 12
#define ZOVA_LEGACY_GROUP_ENTRY_SIZE 16

/* Version 1.0 brick encodings begin with a type byte. */
#define ZOVA_LEGACY_BRICK_INTRA 0
#define ZOVA_LEGACY_BRICK_PREDICTIVE 1

#ifdef __cplusplus
}
#endif

#endif
