// The map clear over a map larger than one dispatch dimension reaches
// (65,535 workgroups of 256 cells): every cell is emptied, the word after
// the cells is left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/gpu_frame_passes.hpp"
#include "gpu/gpu_support.hpp"

namespace {

using zova::gpu::api;

// The cell count is picked to spill just past one dimension: 16,842,752 cells make 65,792
// workgroups of 256, which is 257 more than 65,535. The size assertion keeps it so: a smaller map
// would pass without touching the second dimension.
TEST(GpuMapClear, ClearsMapsBeyondOneDispatchDimension) {
    ZOVA_REQUIRE_GPU();
    const uint32_t size[4] = {256, 256, 257, 0};  // 16,842,752 cells
    const uint64_t cells = uint64_t{size[0]} * size[1] * size[2];
    ASSERT_GT(cells, uint64_t{65535} * 256);
    const WGPUBufferUsage storage =
        WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
    WGPUBuffer info = nullptr, map = nullptr, bricks = nullptr;
    ASSERT_EQ(zova_gpu_buffer_create(16, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, "info",
                                     &info),
              ZOVA_SUCCESS);
    // One word more than there are cells, so that a write past the last cell lands inside the
    // buffer, where the test can see it.
    ASSERT_EQ(zova_gpu_buffer_create(4 * (cells + 1), storage, "map", &map), ZOVA_SUCCESS);
    ASSERT_EQ(zova_gpu_buffer_create(2048, storage, "bricks", &bricks), ZOVA_SUCCESS);
    // Queue writes take effect before command buffers submitted later, so the size and the marker
    // are in place when the clear runs.
    api().wgpuQueueWriteBuffer(g_zovaGPU.queue, info, 0, size, sizeof(size));
    const uint32_t marker = 0x12345678;
    api().wgpuQueueWriteBuffer(g_zovaGPU.queue, map, 4 * cells, &marker, 4);

    // The test neither fills nor reads the bricks buffer; it is there because the bind group has
    // to supply binding 2 as well.
    const WGPUBindGroupEntry entries[3] = {{nullptr, 0, info, 0, 16, nullptr, nullptr},
                                           {nullptr, 1, map, 0, 4 * (cells + 1), nullptr, nullptr},
                                           {nullptr, 2, bricks, 0, 2048, nullptr, nullptr}};
    const WGPUBindGroupDescriptor descriptor{nullptr, zova::gpu::string_view(nullptr),
                                             g_zovaGPU.frameLayout, 3, entries};
    WGPUBindGroup group = api().wgpuDeviceCreateBindGroup(g_zovaGPU.device, &descriptor);
    WGPUCommandEncoder encoder = gpu_test::new_encoder();
    WGPUComputePassEncoder pass = api().wgpuCommandEncoderBeginComputePass(encoder, nullptr);
    api().wgpuComputePassEncoderSetPipeline(pass, g_zovaGPU.mapClearPipeline);
    api().wgpuComputePassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    zova::gpu::dispatch_map_clear(pass, cells, 65535);
    api().wgpuComputePassEncoderEnd(pass);
    api().wgpuComputePassEncoderRelease(pass);
    // The scopes must be open before the submit and popped after it, so that an error raised there
    // fails the test by name.
    zova::gpu::push_error_scopes();
    ASSERT_EQ(zova::gpu::submit(encoder), ZOVA_SUCCESS);
    ASSERT_EQ(zova::gpu::pop_error_scopes("map clear"), ZOVA_SUCCESS);
    api().wgpuBindGroupRelease(group);

    const gpu_test::Bytes bytes = gpu_test::read_buffer(map, 0, 4 * (cells + 1));
    std::vector<uint32_t> words(cells + 1);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    uint64_t cleared = 0;
    // Counting gives one failure line with the number of cleared cells, where a check per cell
    // could print millions.
    for (uint64_t m = 0; m < cells; m++)
        cleared += words[m] == ZOVA_BRICK_IDX_EMPTY;
    EXPECT_EQ(cleared, cells);
    EXPECT_EQ(words[cells], marker);
    for (WGPUBuffer* b : {&info, &map, &bricks})
        zova_gpu_buffer_destroy(b);
}

}  // namespace
