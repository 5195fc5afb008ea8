// The inside of a GPU frame decoder: two GPU frames that alternate as target
// and reference, the range decoding instance, and the scratch buffers of the
// reconstruction passes.
#pragma once

#include <zova/gpu.h>

#include <cstdint>

namespace zova::gpu {

// A frame on the GPU, bound with the frame layout: FrameInfo, the map (one
// word more than the cells: the reconstruction's status word) and the bricks.
struct GpuFrame {
    WGPUBuffer info = nullptr;
    WGPUBuffer map = nullptr;
    WGPUBuffer bricks = nullptr;
    uint32_t numBricks = 0;
    int64_t frameIdx = -1;  // the decoded frame it holds, -1 for none
};

// Words of the read-back after every frame, in this order.
enum StatusWord : uint32_t {
    kRcStatus = 0,       // the range decoder's status word
    kMapStatus = 1,      // the reconstruction's status word
    kNumPredictive = 2,  // predictive bricks found by the brick sort
    kStatusWords = 4,
};

// What one frame needs besides its stream.
struct FrameJob {
    uint64_t frameIdx;
    bool predictive;  // a P-frame: bricks may refer to the reference frame
    uint32_t numBricks;
    uint64_t payloadBytes;  // exact decoded length
    uint64_t payloadWords;  // the decoded buffer's words as bound (rounded up)
};

}  // namespace zova::gpu

struct ZOVAgpuDecoderState {
    ZOVAgpuRcDecodeInstance rc{};
    zova::gpu::GpuFrame frames[2];
    int current = -1;              // index into frames of the last decoded frame
    uint32_t size[3] = {0, 0, 0};  // map size in bricks
    uint64_t mapLen = 0;
    uint64_t bitmapWords = 0;
    uint64_t maxBinding = 0;  // the device's largest storage binding
    uint32_t maxWorkgroups = 0;
    WGPUBuffer handles = nullptr;
    WGPUBuffer sorted = nullptr;
    WGPUBuffer scanOut = nullptr;
    WGPUBuffer scanSums = nullptr;
    WGPUBuffer params = nullptr;
    WGPUBuffer status = nullptr;    // map-readable status words
    WGPUBuffer readBack = nullptr;  // map-readable frame copy
    ZOVAgpuDecodeTimes times{};
};
