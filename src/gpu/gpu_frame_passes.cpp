/*
 * Turns one frame's decoded payload into bricks by recording a single compute pass.
 * record_reconstruction flattens the prefix sums into a list of dispatches, grows the buffers they
 * need, writes the constants through the queue and only then makes bind groups and records. In the
 * pass the map clear runs first, then the sums, then the brick decoding, whose workgroup counts
 * the GPU reads from the sorted buffer. Queue writes land before the commands of a later submit,
 * so one frame's encoder has to be submitted before the next frame is recorded with the same
 * state.
 */
#include "gpu/gpu_frame_passes.hpp"

#include <zova/frame.h>

#include <algorithm>

#include "core/log.hpp"
#include "gpu/prefix_sum_plan.hpp"

namespace zova::gpu {

namespace {

constexpr uint64_t kBrickBytes = sizeof(ZOVAbrick);
constexpr uint64_t kHandleBytes = 16;   // vec4<u32>
constexpr uint64_t kSortedHeader = 32;  // the eight counts before the array
constexpr uint64_t kParamsSlice = 256;  // a uniform binding offset every device accepts
constexpr uint64_t kParamsBytes = 32;   // PrefixSumParams, 20 bytes, bound padded
constexpr uint32_t kMapClearWorkgroup = 256;
// A plan of n levels gives n scans and n adds, so the map's plan and the bricks' plan together
// take at most 4 * n entries.
constexpr uint32_t kMaxDispatches = 4 * kMaxScanLevels;

struct PrefixSumParams {
    uint32_t scanReadIdx;
    uint32_t scanWriteOutIdx;
    uint32_t scanWriteSumIdx;
    uint32_t addReadIdx;
    uint32_t addWriteIdx;
    // Five used words and three spare ones make 32 bytes, so uploading the struct fills the whole
    // range that kParamsBytes binds.
    uint32_t pad[3];
};

WGPUBindGroupEntry entry(uint32_t binding, WGPUBuffer buffer, uint64_t offset, uint64_t size) {
    return WGPUBindGroupEntry{nullptr, binding, buffer, offset, size, nullptr, nullptr};
}

// Bind groups are made per frame, since grown buffers replace old ones.
class BindGroups {
  public:
    explicit BindGroups(std::vector<WGPUBindGroup>& made) : made_(made) {}

    // Takes exactly three entries, which the array reference type enforces. A null group sets a
    // flag that stays set, so a caller can make a series of groups and ask failed() once at the
    // end.
    WGPUBindGroup make(WGPUBindGroupLayout layout, const WGPUBindGroupEntry (&entries)[3]) {
        const WGPUBindGroupDescriptor descriptor{nullptr, string_view(nullptr), layout, 3, entries};
        WGPUBindGroup group = api().wgpuDeviceCreateBindGroup(g_zovaGPU.device, &descriptor);
        if (group == nullptr)
            failed_ = true;
        else
            made_.push_back(group);
        return group;
    }
    bool failed() const { return failed_; }

  private:
    // Held by reference and not released here: groups made before a failure stay in it for its
    // owner to release.
    std::vector<WGPUBindGroup>& made_;
    bool failed_ = false;
};

struct Sizes {
    uint64_t map;
    uint64_t bricks;
    uint64_t handles;
    uint64_t sorted;
};

// The map has one more word for its status, and the handles one more entry for the trailer. Bricks
// and sorted indices keep at least one slot, so no binding is empty: without bricks the handles
// take 16 bytes and the sorted buffer 32 + 4 = 36.
Sizes sizes_of(const ZOVAgpuDecoderState& s, uint32_t numBricks) {
    const uint64_t slots = std::max<uint64_t>(numBricks, 1);
    return {4 * (s.mapLen + 1), kBrickBytes * slots, kHandleBytes * (uint64_t{numBricks} + 1),
            kSortedHeader + 4 * slots};
}

// The brick count comes from the frame itself, not from the job, as the reference frame may hold a
// different number. The target's numBricks must therefore be set before this call.
WGPUBindGroup frame_group(BindGroups& groups, const ZOVAgpuDecoderState& s, const GpuFrame& f) {
    const Sizes sizes = sizes_of(s, f.numBricks);
    return groups.make(g_zovaGPU.frameLayout,
                       {entry(0, f.info, 0, 16), entry(1, f.map, 0, sizes.map),
                        entry(2, f.bricks, 0, sizes.bricks)});
}

// One scan with its add stage: the dispatches of a plan, in order.
struct ScanPasses {
    // These two pipelines serve level 0 only; the levels above use the sum pipelines that both
    // scans share.
    WGPUComputePipeline scan;
    WGPUComputePipeline add;
    ScanPlan plan;
};

struct Dispatch {
    WGPUComputePipeline pipeline;
    uint32_t workgroups;
    PrefixSumParams params;
};

// Writes two dispatches per level and returns their number. Three levels give scan 0, scan 1, scan
// 2, add 2 into 1, add 1 into 0 and the closing add of level 0, 6 in all. A single level leaves
// just the first scan and the closing add.
uint32_t append_dispatches(const ScanPasses& passes, Dispatch* out) {
    const ScanPlan& plan = passes.plan;
    const ScanLevel* levels = plan.levels;
    const auto idx = [](uint64_t v) { return static_cast<uint32_t>(v); };
    uint32_t n = 0;
    out[n++] = {
        passes.scan, levels[0].blocks, {0, idx(levels[0].offset), idx(levels[0].offset), 0, 0, {}}};
    for (uint32_t k = 1; k < plan.count; k++)
        out[n++] = {
            g_zovaGPU.prefixSumScanSumPipeline,
            levels[k].blocks,
            {idx(levels[k - 1].offset), idx(levels[k].offset), idx(levels[k].offset), 0, 0, {}}};
    // The decrement in the condition makes the body run from count - 2 down to 0, so levels[k + 1]
    // stays in range and a single level skips the loop.
    for (uint32_t k = plan.count - 1; k-- > 0;)
        out[n++] = {g_zovaGPU.prefixSumAddSumPipeline,
                    levels[k].blocks,
                    {0, 0, 0, idx(levels[k + 1].offset), idx(levels[k].offset), {}}};
    out[n++] = {passes.add, levels[0].blocks, {0, 0, 0, 0, idx(levels[0].offset), {}}};
    return n;
}

// Runs before the uploads and bind groups, which must see the buffers as they are after growth.
// The two scans run one after the other in the same scan buffers, so scanWords is the larger of
// their needs, not the sum.
ZOVAerror grow_buffers(ZOVAgpuDecoderState& s, GpuFrame& target, const FrameJob& job,
                       uint64_t scanWords, uint32_t dispatches) {
    const Sizes sizes = sizes_of(s, job.numBricks);
    ZOVA_TRY(zova_gpu_buffer_grow(&target.map, sizes.map, "ZOVA GPU Frame Map"));
    ZOVA_TRY(zova_gpu_buffer_grow(&target.bricks, sizes.bricks, "ZOVA GPU Frame Bricks"));
    ZOVA_TRY(zova_gpu_buffer_grow(&s.handles, sizes.handles, "ZOVA GPU Brick Handles"));
    ZOVA_TRY(zova_gpu_buffer_grow(&s.sorted, sizes.sorted, "ZOVA GPU Sorted Bricks"));
    ZOVA_TRY(zova_gpu_buffer_grow(&s.scanOut, 4 * scanWords, "ZOVA GPU Scan Output"));
    ZOVA_TRY(zova_gpu_buffer_grow(&s.scanSums, 4 * scanWords, "ZOVA GPU Scan Sums"));
    ZOVA_TRY(zova_gpu_buffer_grow(&s.params, kParamsSlice * dispatches, "ZOVA GPU Scan Params"));
    return ZOVA_SUCCESS;
}

void upload_constants(const ZOVAgpuDecoderState& s, const GpuFrame& target, const FrameJob& job,
                      const Dispatch* dispatches, uint32_t count) {
    WGPUQueue queue = g_zovaGPU.queue;
    const uint32_t info[4] = {s.size[0], s.size[1], s.size[2], job.numBricks};
    api().wgpuQueueWriteBuffer(queue, target.info, 0, info, sizeof(info));
    const uint32_t ok = ZOVA_GPU_MAP_STATUS_OK;
    api().wgpuQueueWriteBuffer(queue, target.map, 4 * s.mapLen, &ok, sizeof(ok));
    // The handle after the last carries the payload's length for the check
    // that every encoding lies inside it.
    const uint32_t trailer[4] = {static_cast<uint32_t>(job.payloadBytes), 0, 0, 0};
    api().wgpuQueueWriteBuffer(queue, s.handles, kHandleBytes * job.numBricks, trailer,
                               sizeof(trailer));
    // Words 0 to 2 and 4 to 6 are the workgroup counts of the two indirect brick dispatches. Their
    // x starts at 0, so a dispatch does nothing unless a shader raises it. Word 7 is the count
    // that copy_status reads at byte 28.
    const uint32_t counts[8] = {0, 1, 1, 0, 0, 1, 1, 0};
    api().wgpuQueueWriteBuffer(queue, s.sorted, 0, counts, sizeof(counts));
    // Each dispatch has its own slice because all these writes land before the pass runs: in a
    // shared slice every dispatch would see the last parameters. Dispatch 3 reads at byte 768.
    for (uint32_t d = 0; d < count; d++)
        api().wgpuQueueWriteBuffer(queue, s.params, kParamsSlice * d, &dispatches[d].params,
                                   sizeof(PrefixSumParams));
}

// Recorded after the pass has ended, since WebGPU allows no buffer copy inside one. Each status
// goes to its own word of the status buffer.
void copy_status(WGPUCommandEncoder encoder, const ZOVAgpuDecoderState& s, const GpuFrame& target,
                 const FrameJob& job) {
    const auto copy = [&](WGPUBuffer from, uint64_t offset, StatusWord word) {
        api().wgpuCommandEncoderCopyBufferToBuffer(encoder, from, offset, s.status, 4 * word, 4);
    };
    copy(s.rc.outputBuffer, 4 * job.payloadWords, kRcStatus);
    copy(target.map, 4 * s.mapLen, kMapStatus);
    copy(s.sorted, 28, kNumPredictive);
}

}  // namespace

// Needs a mapLen of at least 1, as x is a divisor. With a limit of 65535, 70000 workgroups become
// x = 65535 and y = 2, so the grid can hold more workgroups than the map fills.
void dispatch_map_clear(WGPUComputePassEncoder pass, uint64_t mapLen, uint32_t maxWorkgroups) {
    const uint64_t groups = (mapLen + kMapClearWorkgroup - 1) / kMapClearWorkgroup;
    const uint64_t x = std::min<uint64_t>(groups, maxWorkgroups);
    const uint64_t y = (groups + x - 1) / x;
    api().wgpuComputePassEncoderDispatchWorkgroups(pass, static_cast<uint32_t>(x),
                                                   static_cast<uint32_t>(y), 1);
}

ZOVAerror record_reconstruction(ZOVAgpuDecoderState& s, const FrameJob& job, int target,
                                WGPUCommandEncoder encoder, std::vector<WGPUBindGroup>& made) {
    GpuFrame& frame = s.frames[target];
    // The state alternates between two frames: target is 0 or 1, and the other one is the
    // reference.
    const GpuFrame& reference = s.frames[1 - target];
    const ZOVAgpu& g = g_zovaGPU;

    Dispatch dispatches[kMaxDispatches];
    uint32_t count = 0;
    uint64_t scanWords = 0;
    // The map goes first: the first failure a frame stores is then the one
    // the CPU decoder reports first (map, then brick data, then bricks).
    const ScanPasses map{g.prefixSumScanMapPipeline, g.prefixSumAddMapPipeline,
                         plan_scan(s.bitmapWords)};
    count += append_dispatches(map, dispatches + count);
    scanWords = map.plan.words;
    if (job.numBricks > 0) {
        const ScanPasses bricks{g.prefixSumScanBrickPtrPipeline, g.prefixSumAddBrickPtrPipeline,
                                plan_scan(job.numBricks)};
        count += append_dispatches(bricks, dispatches + count);
        scanWords = std::max(scanWords, bricks.plan.words);
    }

    ZOVA_TRY(grow_buffers(s, frame, job, scanWords, count));
    frame.numBricks = job.numBricks;
    // The old index is dropped before the uploads touch the buffers, so a failure further down
    // cannot leave new content under it.
    frame.frameIdx = -1;
    upload_constants(s, frame, job, dispatches, count);

    BindGroups groups(made);
    const Sizes sizes = sizes_of(s, job.numBricks);
    // The payload range stops before the range decoder's status word. The same three ranges are
    // bound under two layouts, one for the sums and one for the brick decoding.
    const WGPUBindGroupEntry decoderEntries[3] = {
        entry(0, s.rc.outputBuffer, 0, 4 * job.payloadWords), entry(1, s.handles, 0, sizes.handles),
        entry(2, s.sorted, 0, sizes.sorted)};
    WGPUBindGroup decoder = groups.make(g.decoderLayout, decoderEntries);
    WGPUBindGroup decoderReadonly = groups.make(g.decoderReadonlyLayout, decoderEntries);
    WGPUBindGroup target0 = frame_group(groups, s, frame);
    WGPUBindGroup previous = frame_group(groups, s, reference);
    WGPUBindGroup scanGroups[kMaxDispatches];
    for (uint32_t d = 0; d < count; d++)
        scanGroups[d] =
            groups.make(g.prefixSumLayout, {entry(0, s.params, kParamsSlice * d, kParamsBytes),
                                            entry(1, s.scanOut, 0, 4 * scanWords),
                                            entry(2, s.scanSums, 0, 4 * scanWords)});
    if (groups.failed())
        return fail(ZOVA_ERROR_GPU, "failed to create bind groups for GPU frame decoding");

    const WGPUComputePassDescriptor passDescriptor{nullptr, string_view("ZOVA Frame Decode Pass"),
                                                   nullptr};
    WGPUComputePassEncoder pass =
        api().wgpuCommandEncoderBeginComputePass(encoder, &passDescriptor);
    if (pass == nullptr)
        return fail(ZOVA_ERROR_GPU, "failed to create compute pass encoder for frame decoding");
    api().wgpuComputePassEncoderSetPipeline(pass, g.mapClearPipeline);
    api().wgpuComputePassEncoderSetBindGroup(pass, 0, target0, 0, nullptr);
    dispatch_map_clear(pass, s.mapLen, s.maxWorkgroups);

    // The clear had the frame at group 0; from here the decoder's buffers take that place and the
    // frame moves to group 1.
    api().wgpuComputePassEncoderSetBindGroup(pass, 0, decoder, 0, nullptr);
    api().wgpuComputePassEncoderSetBindGroup(pass, 1, target0, 0, nullptr);
    for (uint32_t d = 0; d < count; d++) {
        api().wgpuComputePassEncoderSetPipeline(pass, dispatches[d].pipeline);
        api().wgpuComputePassEncoderSetBindGroup(pass, 2, scanGroups[d], 0, nullptr);
        api().wgpuComputePassEncoderDispatchWorkgroups(pass, dispatches[d].workgroups, 1, 1);
    }

    // The indirect dispatches read their counts from the sorted buffer, and WebGPU forbids one
    // dispatch to use a buffer both as writable storage and as indirect source. Group 0 therefore
    // changes to the read-only layout first.
    api().wgpuComputePassEncoderSetBindGroup(pass, 0, decoderReadonly, 0, nullptr);
    api().wgpuComputePassEncoderSetBindGroup(pass, 1, target0, 0, nullptr);
    api().wgpuComputePassEncoderSetBindGroup(pass, 2, previous, 0, nullptr);
    api().wgpuComputePassEncoderSetPipeline(pass, g.brickDecodeIntraPipeline);
    api().wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass, s.sorted, 0);
    // Byte 16 is word 4 of the sorted header, where the second set of workgroup counts starts.
    if (job.predictive) {
        api().wgpuComputePassEncoderSetPipeline(pass, g.brickDecodePredictivePipeline);
        api().wgpuComputePassEncoderDispatchWorkgroupsIndirect(pass, s.sorted, 16);
    }
    api().wgpuComputePassEncoderEnd(pass);
    api().wgpuComputePassEncoderRelease(pass);
    copy_status(encoder, s, frame, job);
    return ZOVA_SUCCESS;
}

}  // namespace zova::gpu
