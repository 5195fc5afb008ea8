// GPU range decoding: the host parses and checks the stream's header and
// group table, uploads them with the coded bytes and records one compute
// pass that decodes every group in its own invocation.
#include <zova/gpu.h>
#include <zova/range_coder.h>

#include <cstdlib>
#include <cstring>

#include "core/log.hpp"
#include "entropy/range_coder_messages.hpp"
#include "entropy/range_coder_model.hpp"
#include "entropy/range_group_table.hpp"
#include "gpu/rc_stream.hpp"
#include "gpu/webgpu_api.hpp"

namespace {

using zova::gpu::api;

// Groups handled by one workgroup, one per invocation; it has to agree with the shader.
constexpr uint32_t kWorkgroupSize = 32;
// One word for the total, then one more bound than there are symbols.
constexpr uint64_t kFreqTableBytes = 4 * (1 + zova::rc::NUM_SYMBOLS + 1);  // 1036
// As many entries as the initial 1024-byte group info buffer holds.
constexpr uint64_t kInitialGroupInfos = 1024 / sizeof(ZOVAgpuRcBlockInfo);

// Gives 8 for 5 and leaves 8 as it is. WebGPU wants buffer writes and storage bindings in
// multiples of 4 bytes.
uint64_t round_up4(uint64_t n) {
    return (n + 3) & ~uint64_t{3};
}

// Uploaded byte for byte, so the order and width of its members are the layout the shader reads.
struct FreqTable {
    uint32_t total;
    uint32_t cumulative[zova::rc::NUM_SYMBOLS + 1];
};
static_assert(sizeof(FreqTable) == kFreqTableBytes);

// The table is rebuilt exactly as the CPU decoder rebuilds it, in 16 bits.
void build_freq_table(const uint8_t* data, FreqTable* table) {
    // Reads two bytes per symbol without a bounds check of its own; the caller has compared the
    // size with FREQ_TABLE_BYTES before. The 16-bit results are then widened to the 32-bit words
    // of the upload.
    zova::rc::Model model{};
    for (uint32_t s = 0; s < zova::rc::NUM_SYMBOLS; s++)
        model.freq[s] = static_cast<uint16_t>(zova::rc::read_le(data + 2 * s, 2));
    zova::rc::finish_model(&model);
    table->total = model.total;
    for (uint32_t k = 0; k <= zova::rc::NUM_SYMBOLS; k++)
        table->cumulative[k] = model.cumulative[k];
}

// Fills the block table from a table whose positions are checked; fails on
// decoded positions that the shader cannot address in words.
ZOVAerror fill_block_infos(const uint8_t* table, uint32_t groups, uint64_t size,
                           ZOVAgpuRcBlockInfo* infos) {
    // This check comes first because the loop below takes offsets and ends from the table without
    // testing them again.
    ZOVA_TRY(zova::rc::check_group_positions(table, groups, size));
    uint64_t p = 0;
    for (uint32_t g = 0; g < groups; g++) {
        // p is the sum of the lengths so far, tested at the start of each group, so only the last
        // group may have a length that is not a multiple of 4. Lengths 2048 and 102 pass, but a
        // third group would start at 2150 and fail.
        if (p % 4 != 0)
            return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                              "decoded positions must be aligned to 4 bytes");
        const zova::rc::GroupEntry entry = zova::rc::group_entry(table, g);
        const uint64_t end = zova::rc::group_end(table, groups, g, size);
        // The narrowing keeps the values because zova_gpu_rc_decode has already limited both the
        // input size and the decoded total to less than 32 bits can hold.
        infos[g] = {static_cast<uint32_t>(entry.offset), static_cast<uint32_t>(end - entry.offset),
                    static_cast<uint32_t>(p), static_cast<uint32_t>(entry.length)};
        p += entry.length;
    }
    return ZOVA_SUCCESS;
}

// Expects buffers that are already grown to size and to the status word. The writes go through the
// queue, so they take effect before the pass once the encoder is submitted.
void upload(const uint8_t* data, uint64_t size, uint32_t groups, const FreqTable& freq,
            const ZOVAgpuRcDecodeInstance* instance, uint64_t statusOffset) {
    WGPUQueue queue = g_zovaGPU.queue;
    // The input is written in two parts, since a queue write must be a multiple of 4 bytes and
    // reading past the end of data is not allowed. For 1030 bytes, 1028 go out directly and the
    // last 2 follow in a word padded with zeros.
    const uint64_t whole = size & ~uint64_t{3};
    api().wgpuQueueWriteBuffer(queue, instance->inputBuffer, 0, data, whole);
    if (whole < size) {
        uint8_t tail[4] = {0, 0, 0, 0};
        std::memcpy(tail, data + whole, size - whole);
        api().wgpuQueueWriteBuffer(queue, instance->inputBuffer, whole, tail, 4);
    }
    if (groups > 0)
        api().wgpuQueueWriteBuffer(queue, instance->groupInfoBuffer, 0, instance->groupInfos,
                                   sizeof(ZOVAgpuRcBlockInfo) * groups);
    api().wgpuQueueWriteBuffer(queue, instance->frequencyBuffer, 0, &freq, sizeof(freq));
    const uint32_t ok = ZOVA_GPU_RC_STATUS_OK;
    api().wgpuQueueWriteBuffer(queue, instance->outputBuffer, statusOffset, &ok, sizeof(ok));
}

// The size is passed explicitly because a grown buffer can be larger than what the current stream
// uses.
WGPUBindGroupEntry entry(uint32_t binding, WGPUBuffer buffer, uint64_t size) {
    return WGPUBindGroupEntry{nullptr, binding, buffer, 0, size, nullptr, nullptr};
}

// Saturates at UINT64_MAX instead of wrapping, so huge lengths cannot add up to a small total.
uint64_t sum_decoded_lengths(const uint8_t* table, uint32_t groups) {
    uint64_t decoded = 0;
    for (uint32_t g = 0; g < groups; g++) {
        const uint64_t length = zova::rc::group_entry(table, g).length;
        decoded = length > UINT64_MAX - decoded ? UINT64_MAX : decoded + length;
    }
    return decoded;
}

}  // namespace

// Gives 0 when the header or the group table does not fit into size. Apart from that fit nothing
// is checked: the lengths are summed as the table states them.
uint64_t zova::gpu::rc_stream_decoded_length(const uint8_t* data, uint64_t size) {
    using namespace zova::rc;
    if (size < HEADER_BYTES)
        return 0;
    const auto groups = static_cast<uint32_t>(zova::rc::read_le(data + FREQ_TABLE_BYTES, 4));
    // Dividing the room that is left, rather than multiplying the group count, keeps the
    // comparison free of overflow.
    if ((size - HEADER_BYTES) / GROUP_ENTRY_BYTES < groups)
        return 0;
    return sum_decoded_lengths(data + HEADER_BYTES, groups);
}

// Bounds the stream's length from its last table entry alone, for data that may continue after the
// stream. With a start of 1000 and a length of 100 the bound is 1000 + 8 * 101 + 16 = 1824, or
// size if that is smaller. Where the header gives nothing usable, the result is size itself.
uint64_t zova::gpu::rc_stream_length_bound(const uint8_t* data, uint64_t size) {
    using namespace zova::rc;
    if (size < HEADER_BYTES)
        return size;
    const auto groups = static_cast<uint32_t>(zova::rc::read_le(data + FREQ_TABLE_BYTES, 4));
    if (groups == 0 || (size - HEADER_BYTES) / GROUP_ENTRY_BYTES < groups)
        return size;
    const uint8_t* last = data + HEADER_BYTES + GROUP_ENTRY_BYTES * (groups - 1);
    const uint64_t start = zova::rc::read_le(last, 8);
    const uint64_t length = zova::rc::read_le(last + 8, 8);
    // Values that cannot belong to this data fall back to size before they enter the sum below.
    if (start >= size || length >= size)
        return size;
    const uint64_t bound = start + 8 * (length + 1) + 16;
    return bound < size ? bound : size;
}

extern "C" {

ZOVAerror zova_gpu_rc_decode_instance_create(ZOVAgpuRcDecodeInstance* instance) {
    // Zeroed first so that destroy, which the failure paths below call, finds null and not garbage
    // in members that were never filled. An instance still in use must not be passed, as its
    // buffers would be lost.
    std::memset(instance, 0, sizeof(*instance));
    const WGPUBufferUsage input = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
    // The output is also a copy destination: its status word is reset per decode.
    const WGPUBufferUsage output =
        WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
    // All four creations are tried before any status is looked at. The sizes are only a start,
    // since decoding grows the input, output and group info buffers to fit the stream.
    const ZOVAerror statuses[] = {
        zova_gpu_buffer_create(2048, input, "Range Decoding Input Buffer", &instance->inputBuffer),
        zova_gpu_buffer_create(2048, output, "Range Decoding Output Buffer",
                               &instance->outputBuffer),
        zova_gpu_buffer_create(1024, input, "Range Decoding Group Info Buffer",
                               &instance->groupInfoBuffer),
        zova_gpu_buffer_create(kFreqTableBytes, input, "Range Decoding Frequency Buffer",
                               &instance->frequencyBuffer),
    };
    for (const ZOVAerror status : statuses) {
        if (status != ZOVA_SUCCESS) {
            zova_gpu_rc_decode_instance_destroy(instance);
            return zova::fail(ZOVA_ERROR_GPU,
                              "failed to create 1 or more buffers needed for GPU rc decoding");
        }
    }
    instance->groupInfos = static_cast<ZOVAgpuRcBlockInfo*>(
        std::malloc(kInitialGroupInfos * sizeof(ZOVAgpuRcBlockInfo)));
    if (instance->groupInfos == nullptr) {
        zova_gpu_rc_decode_instance_destroy(instance);
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY,
                          "failed to allocate memory for gpu decode regions");
    }
    return ZOVA_SUCCESS;
}

void zova_gpu_rc_decode_instance_destroy(ZOVAgpuRcDecodeInstance* instance) {
    std::free(instance->groupInfos);
    zova_gpu_buffer_destroy(&instance->inputBuffer);
    zova_gpu_buffer_destroy(&instance->outputBuffer);
    zova_gpu_buffer_destroy(&instance->groupInfoBuffer);
    zova_gpu_buffer_destroy(&instance->frequencyBuffer);
    // Leaves every member null, so no stale handle remains after the release.
    std::memset(instance, 0, sizeof(*instance));
}

// Checks the stream, grows the buffers, uploads and records the pass, but does not submit: the
// caller does that and reads the status word afterwards. outDecodedSize is set before the later
// steps, so it can hold a value even when an error is returned. The uploads overwrite the
// instance's buffers, so an instance serves one decode per submit.
ZOVAerror zova_gpu_rc_decode(WGPUCommandEncoder encoder, uint64_t size, const uint8_t* data,
                             ZOVAgpuRcDecodeInstance* instance, uint64_t* outDecodedSize) {
    using namespace zova::rc;
    if (size >= (uint64_t{1} << 32))
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "input buffer must have size less thatn UINT32_MAX for GPU decoding");
    // Needed before the frequency table is built, as that reads data directly and not through the
    // reader.
    if (size < FREQ_TABLE_BYTES)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "in buffer not large enough to hold frequency data");
    FreqTable freq;
    build_freq_table(data, &freq);
    ZOVAbufferReader reader;
    zova_buffer_reader_create(&reader, data, size);
    ZOVA_TRY(zova_buffer_reader_seek(&reader, FREQ_TABLE_BYTES));
    uint8_t count[4];
    ZOVA_TRY(zova_buffer_reader_read(&reader, 4, count));
    const auto groups = static_cast<uint32_t>(zova::rc::read_le(count, 4));
    // Nothing is read from the reader after this seek. It is made for its status, because the
    // table is read through a plain pointer from here on.
    ZOVA_TRY(zova_buffer_reader_seek(&reader, HEADER_BYTES + GROUP_ENTRY_BYTES * groups));

    const uint8_t* table = data + HEADER_BYTES;
    // Checked before anything grows: no group can decode more than 2048
    // bytes, and the payload and its status word must be addressable in 32 bits.
    uint64_t decoded = 0;
    ZOVA_TRY(group_decoded_total(table, groups, &decoded));
    *outDecodedSize = round_up4(decoded);
    // The status word sits at the first multiple of 4 after the payload: 4198 decoded bytes put it
    // at 4200.
    const uint64_t statusOffset = round_up4(decoded);
    if (statusOffset + 4 >= (uint64_t{1} << 32))
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "decoded buffer must have size less than UINT32_MAX");
    // A zero total matters only if there is a group to decode; an empty stream passes with it.
    if (groups > 0 && freq.total == 0)
        return zova::fail(zova::rc::kZeroTotal);

    ZOVA_TRY(zova_gpu_buffer_grow(&instance->inputBuffer, round_up4(size),
                                  "Range Decoding Input Buffer"));
    ZOVA_TRY(zova_gpu_buffer_grow(&instance->outputBuffer, statusOffset + 4,
                                  "Range Decoding Output Buffer"));
    ZOVA_TRY(zova_gpu_buffer_grow(&instance->groupInfoBuffer, GROUP_ENTRY_BYTES * groups,
                                  "Range Decoding Group Info Buffer"));
    // The result goes into a separate pointer, so that on failure the instance still owns its old
    // block. At least one entry is requested, because realloc with size 0 may free the block and
    // return null.
    auto* infos = static_cast<ZOVAgpuRcBlockInfo*>(
        std::realloc(instance->groupInfos, sizeof(ZOVAgpuRcBlockInfo) * (groups > 0 ? groups : 1)));
    if (infos == nullptr)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to realloc memory for gpu group infos");
    instance->groupInfos = infos;
    ZOVA_TRY(fill_block_infos(table, groups, size, infos));

    // Comes before the return for empty streams, so their status word is written too.
    upload(data, size, groups, freq, instance, statusOffset);
    // No group, no pass: the empty payload is complete and its status is 0.
    if (groups == 0)
        return ZOVA_SUCCESS;

    // The output binding ends with the status word, which the shader finds
    // after the payload; the group table binding is exact (the shader counts it).
    const WGPUBindGroupEntry entries[] = {
        entry(0, instance->frequencyBuffer, kFreqTableBytes),
        entry(1, instance->inputBuffer, round_up4(size)),
        entry(2, instance->outputBuffer, statusOffset + 4),
        entry(3, instance->groupInfoBuffer, GROUP_ENTRY_BYTES * groups),
    };
    const WGPUBindGroupDescriptor descriptor{nullptr,
                                             zova::gpu::string_view("Range Decoding Bind Group"),
                                             g_zovaGPU.rangeDecodingLayout, 4, entries};
    WGPUBindGroup bindGroup = api().wgpuDeviceCreateBindGroup(g_zovaGPU.device, &descriptor);
    if (bindGroup == nullptr)
        return zova::fail(ZOVA_ERROR_GPU, "failed to create bind group for rc decoding");

    const WGPUComputePassDescriptor passDescriptor{
        nullptr, zova::gpu::string_view("Range Decoding Compute Pass"), nullptr};
    WGPUComputePassEncoder pass =
        api().wgpuCommandEncoderBeginComputePass(encoder, &passDescriptor);
    if (pass == nullptr) {
        api().wgpuCommandEncoderRelease(encoder);
        api().wgpuBindGroupRelease(bindGroup);
        return zova::fail(ZOVA_ERROR_GPU, "failed to create compute pass encoder for rc decoding");
    }
    api().wgpuComputePassEncoderSetPipeline(pass, g_zovaGPU.rangeDecodingPipeline);
    api().wgpuComputePassEncoderSetBindGroup(pass, 0, bindGroup, 0, nullptr);
    // Rounds up: 33 groups need 2 workgroups, whose 64 invocations are more than there are groups.
    api().wgpuComputePassEncoderDispatchWorkgroups(
        pass, (groups + kWorkgroupSize - 1) / kWorkgroupSize, 1, 1);
    api().wgpuComputePassEncoderEnd(pass);
    api().wgpuComputePassEncoderRelease(pass);
    // The recorded pass keeps its own reference to the bind group, so it can be released before
    // the encoder is submitted.
    api().wgpuBindGroupRelease(bindGroup);
    return ZOVA_SUCCESS;
}

}  // extern "C"
