/* ZOVA GPU decoding through WebGPU: the process-wide context with its layouts
 * and pipelines, GPU buffers, GPU range decoding, the exported shader texts
 * and a GPU frame decoder for native players. The WebGPU implementation is
 * loaded at zova_gpu_init; nothing here links against it. */
#ifndef ZOVA_GPU_H
#define ZOVA_GPU_H

#include <stddef.h>
#include <zova/core.h>
#include <zova/decoder.h>
#include <zova/frame.h>

/* The WebGPU handles and flags of the interface, declared as webgpu.h does so
 * that either header may come first. */
#ifndef WEBGPU_H_
typedef struct WGPUAdapterImpl* WGPUAdapter;
typedef struct WGPUBindGroupImpl* WGPUBindGroup;
typedef struct WGPUBindGroupLayoutImpl* WGPUBindGroupLayout;
typedef struct WGPUBufferImpl* WGPUBuffer;
typedef struct WGPUCommandEncoderImpl* WGPUCommandEncoder;
typedef struct WGPUComputePipelineImpl* WGPUComputePipeline;
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUInstanceImpl* WGPUInstance;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPUSurfaceImpl* WGPUSurface;
typedef uint64_t WGPUFlags;
typedef WGPUFlags WGPUBufferUsage;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- context ------------------------------------------------------------ */

typedef struct ZOVAgpu {
    uint8_t initialized;
    WGPUInstance instance;
    WGPUSurface surface;
    WGPUAdapter adapter;
    WGPUDevice device;
    WGPUQueue queue;
    WGPUBindGroupLayout rangeDecodingLayout;
    WGPUBindGroupLayout frameLayout;
    WGPUBindGroupLayout decoderLayout;
    WGPUBindGroupLayout decoderReadonlyLayout;
    WGPUBindGroupLayout prefixSumLayout;
    WGPUComputePipeline rangeDecodingPipeline;
    WGPUComputePipeline prefixSumScanMapPipeline;
    WGPUComputePipeline prefixSumScanBrickPtrPipeline;
    WGPUComputePipeline prefixSumScanSumPipeline;
    WGPUComputePipeline prefixSumAddMapPipeline;
    WGPUComputePipeline prefixSumAddBrickPtrPipeline;
    WGPUComputePipeline prefixSumAddSumPipeline;
    WGPUComputePipeline brickDecodeIntraPipeline;
    WGPUComputePipeline brickDecodePredictivePipeline;
    WGPUComputePipeline mapClearPipeline;
} ZOVAgpu;

ZOVA_API extern ZOVAgpu g_zovaGPU;

/* The WGSL texts of the five shaders. */
ZOVA_API extern const char* ZOVA_RANGE_DECODE_SRC;
ZOVA_API extern const char* ZOVA_PREFIX_SUM_SCAN_SRC;
ZOVA_API extern const char* ZOVA_PREFIX_SUM_ADD_SRC;
ZOVA_API extern const char* ZOVA_BRICK_DECODE_SRC;
ZOVA_API extern const char* ZOVA_MAP_CLEAR_SRC;

/* Called once by zova_gpu_init with the new instance; stores a surface. */
typedef ZOVAerror (*ZOVAgpuCreateSurfaceFunc)(WGPUInstance instance, void* userData,
                                              WGPUSurface* outSurface);

/* The WebGPU library that zova_gpu_init loads: a path, or null for the
 * default name "libwebgpu_dawn.so" on the system search path. The text is
 * copied. Takes effect at the next init. */
ZOVA_API ZOVAerror zova_gpu_set_library_path(const char* path);

/* Fills g_zovaGPU. Without a loadable WebGPU library or a usable adapter it
 * fails with ZOVA_ERROR_GPU and leaves g_zovaGPU zero. */
ZOVA_API ZOVAerror zova_gpu_init(ZOVAgpuCreateSurfaceFunc createSurface, void* userData);
/* Releases everything in g_zovaGPU; harmless when there is nothing. */
ZOVA_API void zova_gpu_quit(void);

ZOVA_API ZOVAerror zova_gpu_buffer_create(uint64_t size, WGPUBufferUsage usage, const char* label,
                                          WGPUBuffer* outBuffer);
/* Replaces the buffer by one of at least minSize bytes (doubling); contents
 * are not kept. Buffers never shrink. */
ZOVA_API ZOVAerror zova_gpu_buffer_grow(WGPUBuffer* buffer, uint64_t minSize, const char* label);
ZOVA_API void zova_gpu_buffer_destroy(WGPUBuffer* buffer);

/* ---- range decoding ------------------------------------------------------ */

/* One group of a stream as the range decode shader reads it. */
typedef struct ZOVAgpuRcBlockInfo {
    uint32_t startEncoded;
    uint32_t lenEncoded;
    uint32_t startDecoded;
    uint32_t lenDecoded;
} ZOVAgpuRcBlockInfo;

/* One per decoding context. The decoded payload lies in outputBuffer, padded
 * with zeros to a multiple of 4 bytes; the word after it is the decode status
 * (ZOVA_GPU_RC_STATUS_*), 0 when every group decoded cleanly. */
typedef struct ZOVAgpuRcDecodeInstance {
    WGPUBuffer inputBuffer;
    WGPUBuffer outputBuffer;
    WGPUBuffer groupInfoBuffer;
    ZOVAgpuRcBlockInfo* groupInfos; /* host copy of the group table */
    WGPUBuffer frequencyBuffer;
} ZOVAgpuRcDecodeInstance;

/* The status words that the shaders write. The WGSL shaders and the browser
 * decoder declare these names with the same values. */

/* Range decoding, in the status word after the payload: the first damaged
 * group's failure. */
typedef enum ZOVAgpuRcStatus {
    ZOVA_GPU_RC_STATUS_OK = 0,
    ZOVA_GPU_RC_STATUS_ZERO_RANGE = 1, /* a symbol of frequency 0 */
    ZOVA_GPU_RC_STATUS_EARLY_END = 2,  /* the end before the group's decoded length */
    ZOVA_GPU_RC_STATUS_OVERRUN = 3     /* no end within the group's decoded length */
} ZOVAgpuRcStatus;

/* Frame reconstruction, in the map word after the cells: the first failure
 * stored, by the add stage of the prefix sums or the brick decoder. */
typedef enum ZOVAgpuMapStatus {
    ZOVA_GPU_MAP_STATUS_OK = 0,
    ZOVA_GPU_MAP_STATUS_BRICK_COUNT = 1,     /* the bitmap's bits differ from numBricks */
    ZOVA_GPU_MAP_STATUS_NOT_ENOUGH_DATA = 2, /* the encodings run past the payload */
    ZOVA_GPU_MAP_STATUS_BITMAP = 3,          /* a brick's runs do not cover 512 voxels */
    ZOVA_GPU_MAP_STATUS_CENTROID = 4,        /* a colour assignment past the centroids */
    ZOVA_GPU_MAP_STATUS_READ_PAST_END = 5    /* a brick runs past its encoding */
} ZOVAgpuMapStatus;

ZOVA_API ZOVAerror zova_gpu_rc_decode_instance_create(ZOVAgpuRcDecodeInstance* instance);
ZOVA_API void zova_gpu_rc_decode_instance_destroy(ZOVAgpuRcDecodeInstance* instance);
/* Records the decode of a range-coded stream on the caller's encoder. */
ZOVA_API ZOVAerror zova_gpu_rc_decode(WGPUCommandEncoder encoder, uint64_t size,
                                      const uint8_t* data, ZOVAgpuRcDecodeInstance* instance,
                                      uint64_t* outDecodedSize);

/* ---- GPU frame decoder --------------------------------------------------- */

struct ZOVAgpuDecoderState;

/* Decodes the frames of an open decoder on the GPU. Two GPU frames alternate
 * as target and reference; the last decoded frame stays on the GPU until it
 * is read back. */
typedef struct ZOVAgpuDecoder {
    ZOVAdecoder* source; /* borrowed */
    struct ZOVAgpuDecoderState* state;
} ZOVAgpuDecoder;

/* Time spent per stage of the last decoded frame, in seconds of wall time:
 * host preparation (record read, validation, uploads), GPU work (submission
 * to completion) and read-back of the status. */
typedef struct ZOVAgpuDecodeTimes {
    double prepare;
    double gpu;
    double status;
} ZOVAgpuDecodeTimes;

/* Needs a successful zova_gpu_init. */
ZOVA_API ZOVAerror zova_gpu_decoder_create(ZOVAgpuDecoder* decoder, ZOVAdecoder* source);
ZOVA_API void zova_gpu_decoder_destroy(ZOVAgpuDecoder* decoder);
/* Decodes frame `frameIdx`, first decoding on the GPU whatever frames it
 * depends on that are not already there. */
ZOVA_API ZOVAerror zova_gpu_decoder_decode_frame(ZOVAgpuDecoder* decoder, uint64_t frameIdx);
/* Copies the last decoded frame into `outFrame`, which this call creates. */
ZOVA_API ZOVAerror zova_gpu_decoder_read_frame(ZOVAgpuDecoder* decoder, ZOVAframe* outFrame);
ZOVA_API void zova_gpu_decoder_get_times(const ZOVAgpuDecoder* decoder, ZOVAgpuDecodeTimes* out);

#ifdef __cplusplus
}
#endif

#endif
