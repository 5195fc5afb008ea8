/* ZOVA GPU decoding through WebGPU: the process-wide context with its layouts
 * and pipelines, GPU buffers, GPU range decoding, the exported shader texts
 * and a GPU frame decoder for native players. The WebGPU implementation is
 * loaded at zova_gpu_init; nothing here links against it.
 *
 * None of these functions checks its pointers. The buffer, range decoding
 * and frame decoder functions need a successful zova_gpu_init. Objects made
 * here are used by one host thread at a time. */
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

/* The process-wide context that zova_gpu_init fills and zova_gpu_quit
 * releases. Hosts read its handles to record their own passes with the
 * layouts and pipelines of the shaders below, and release none of them.
 * `initialized` is 1 after a complete init; 0 before, after quit, and after
 * the device was lost, when the handles stay until quit. `surface` is the
 * one made by the init's callback, or null. */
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

/* The WGSL texts of the five shaders: static, zero-terminated, not to be
 * freed. */
ZOVA_API extern const char* ZOVA_RANGE_DECODE_SRC;
ZOVA_API extern const char* ZOVA_PREFIX_SUM_SCAN_SRC;
ZOVA_API extern const char* ZOVA_PREFIX_SUM_ADD_SRC;
ZOVA_API extern const char* ZOVA_BRICK_DECODE_SRC;
ZOVA_API extern const char* ZOVA_MAP_CLEAR_SRC;

/* Called once by zova_gpu_init with the new instance; stores a surface.
 * The context then owns it and releases it at quit. A non-zero return fails
 * the init with that status. */
typedef ZOVAerror (*ZOVAgpuCreateSurfaceFunc)(WGPUInstance instance, void* userData,
                                              WGPUSurface* outSurface);

/* The WebGPU library that zova_gpu_init loads: a path, or null for the
 * default name "libwebgpu_dawn.so" on the system search path. The text is
 * copied. Takes effect at the next init. A library loaded before is let go.
 * Fails with ZOVA_ERROR_INVALID_ARGUMENTS while the context is initialised. */
ZOVA_API ZOVAerror zova_gpu_set_library_path(const char* path);

/* Fills g_zovaGPU. Without a loadable WebGPU library or a usable adapter it
 * fails with ZOVA_ERROR_GPU and leaves g_zovaGPU zero. `createSurface` may
 * be null (no surface); `userData` is passed to it. g_zovaGPU is zeroed
 * first, so an init over a live context loses its handles: quit first. Every
 * failure (library, instance, adapter of the platform's backend, device,
 * layouts, pipelines) gives ZOVA_ERROR_GPU, except a failing createSurface,
 * whose status is returned; g_zovaGPU is zero after any of them. */
ZOVA_API ZOVAerror zova_gpu_init(ZOVAgpuCreateSurfaceFunc createSurface, void* userData);
/* Releases everything in g_zovaGPU; harmless when there is nothing. Every
 * field is cleared, so a second quit does nothing. */
ZOVA_API void zova_gpu_quit(void);

/* Creates an unmapped buffer of `size` bytes with `usage` and `label` in
 * `*outBuffer`; the caller destroys it with zova_gpu_buffer_destroy. When
 * the device refuses it, fails with ZOVA_ERROR_GPU and leaves `*outBuffer`
 * null. */
ZOVA_API ZOVAerror zova_gpu_buffer_create(uint64_t size, WGPUBufferUsage usage, const char* label,
                                          WGPUBuffer* outBuffer);
/* Replaces the buffer by one of at least minSize bytes (doubling); contents
 * are not kept. Buffers never shrink. The new buffer has the old one's usage
 * and `label`; when it cannot be made, fails with ZOVA_ERROR_GPU and the old
 * buffer stays. */
ZOVA_API ZOVAerror zova_gpu_buffer_grow(WGPUBuffer* buffer, uint64_t minSize, const char* label);
/* Destroys and releases `*buffer` and sets it to null; null is ignored. */
ZOVA_API void zova_gpu_buffer_destroy(WGPUBuffer* buffer);

/* ---- range decoding ------------------------------------------------------ */

/* One group of a stream as the range decode shader reads it: its coded bytes
 * from the start of the stream, its decoded bytes in the output. */
typedef struct ZOVAgpuRcBlockInfo {
    uint32_t startEncoded;
    uint32_t lenEncoded;
    uint32_t startDecoded; /* a multiple of 4 */
    uint32_t lenDecoded;
} ZOVAgpuRcBlockInfo;

/* One per decoding context. The decoded payload lies in outputBuffer, padded
 * with zeros to a multiple of 4 bytes; the word after it is the decode status
 * (ZOVA_GPU_RC_STATUS_*), 0 when every group decoded cleanly. The buffers
 * only grow, and belong to the instance. */
typedef struct ZOVAgpuRcDecodeInstance {
    WGPUBuffer inputBuffer; /* the coded stream */
    WGPUBuffer outputBuffer;
    WGPUBuffer groupInfoBuffer;     /* ZOVAgpuRcBlockInfo per group */
    ZOVAgpuRcBlockInfo* groupInfos; /* host copy of the group table */
    WGPUBuffer frequencyBuffer;     /* the total and the cumulative frequencies */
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

/* Makes the buffers and host table of an instance, which the caller destroys
 * with zova_gpu_rc_decode_instance_destroy. Fails with ZOVA_ERROR_GPU or
 * ZOVA_ERROR_OUT_OF_MEMORY and leaves the record zero. Destroy releases
 * everything and zeroes the record; a zero record is harmless. */
ZOVA_API ZOVAerror zova_gpu_rc_decode_instance_create(ZOVAgpuRcDecodeInstance* instance);
ZOVA_API void zova_gpu_rc_decode_instance_destroy(ZOVAgpuRcDecodeInstance* instance);
/* Records the decode of a range-coded stream on the caller's encoder.
 * `data` (`size` bytes as zova_rc_encode writes them; for a video frame, its
 * record after the brick count) is uploaded at once through the queue of
 * g_zovaGPU and is not kept. `*outDecodedSize` receives the decoded length
 * rounded up to 4 as soon as the group table is read, even when a later
 * check fails. The payload and its status word are in outputBuffer once the
 * caller has finished and submitted `encoder`: the shader reports a damaged
 * group only through that word. Submit before the next decode on the same
 * instance, whose uploads and growth would replace this one's buffers. A
 * stream of no group records no pass. Fails with ZOVA_ERROR_INVALID_INPUT
 * for a stream of 2^32 bytes or more or shorter than its frequencies, and
 * for a damaged table (group positions, a frequency total of 0, a payload
 * and status word beyond 32-bit addressing, a group other than the last
 * whose decoded length is not a multiple of 4); with ZOVA_ERROR_FILE_READ
 * when the stream is too short for its group table, ZOVA_ERROR_OUT_OF_MEMORY
 * (also for a table claiming more bytes than its groups hold) and
 * ZOVA_ERROR_GPU. The instance stays usable. When the compute pass cannot
 * begin, `encoder` has been released and must not be used again. */
ZOVA_API ZOVAerror zova_gpu_rc_decode(WGPUCommandEncoder encoder, uint64_t size,
                                      const uint8_t* data, ZOVAgpuRcDecodeInstance* instance,
                                      uint64_t* outDecodedSize);

/* ---- GPU frame decoder --------------------------------------------------- */

struct ZOVAgpuDecoderState;

/* Decodes the frames of an open decoder on the GPU. Two GPU frames alternate
 * as target and reference; the last decoded frame stays on the GPU until it
 * is read back. The source is borrowed: it must stay open until the GPU
 * decoder is destroyed, and it serves one call at a time, the GPU decoder's
 * included. */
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

/* Needs a successful zova_gpu_init. Prepares `decoder` for the frames of
 * `source`; the caller destroys it with zova_gpu_decoder_destroy. Fails with
 * ZOVA_ERROR_GPU without an initialised context, for a frame map too large
 * for the device's bindings (decode such files on the CPU) or when buffers
 * cannot be made, or with ZOVA_ERROR_OUT_OF_MEMORY; nothing is then left to
 * destroy. Destroy releases the GPU decoder's buffers, not the source, and
 * zeroes the record; a zero record is harmless. */
ZOVA_API ZOVAerror zova_gpu_decoder_create(ZOVAgpuDecoder* decoder, ZOVAdecoder* source);
ZOVA_API void zova_gpu_decoder_destroy(ZOVAgpuDecoder* decoder);
/* Decodes frame `frameIdx`, first decoding on the GPU whatever frames it
 * depends on that are not already there. Only the frame on the GPU counts as
 * there: the P-frame after it decodes alone, any other seek decodes again
 * from the nearest I-frame. The status words are read back after every
 * frame, so a damaged file fails with the statuses and messages of
 * zova_decoder_decode_frame. Fails also with ZOVA_ERROR_GPU when the context
 * is not initialised or its device was lost, or when a frame's bricks or
 * payload exceed the device's bindings (decode it on the CPU), and with
 * ZOVA_ERROR_INVALID_ARGUMENTS for an index past the last frame. After a
 * failure the last frame that did decode, perhaps one on the way, stays
 * readable. */
ZOVA_API ZOVAerror zova_gpu_decoder_decode_frame(ZOVAgpuDecoder* decoder, uint64_t frameIdx);
/* Copies the last decoded frame into `outFrame`, which this call creates.
 * `outFrame` is overwritten (it must not hold a live frame) and the caller
 * destroys it with zova_frame_destroy; its bricks fill slots 0 onward in map
 * order, no slot free. Fails with ZOVA_ERROR_RUNTIME before any frame was
 * decoded, ZOVA_ERROR_GPU when the copy fails, ZOVA_ERROR_OUT_OF_MEMORY;
 * `outFrame` is then zero. */
ZOVA_API ZOVAerror zova_gpu_decoder_read_frame(ZOVAgpuDecoder* decoder, ZOVAframe* outFrame);
/* Stores in `*out` the stage times of the last frame decoded. */
ZOVA_API void zova_gpu_decoder_get_times(const ZOVAgpuDecoder* decoder, ZOVAgpuDecodeTimes* out);

#ifdef __cplusplus
}
#endif

#endif
