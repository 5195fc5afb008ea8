// The GPU context: loading, init and quit, the record layouts of the WebGPU
// declarations against the loaded implementation, and buffer growth.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/gpu_support.hpp"
#include "support/log_capture.hpp"

namespace {

using zova_test::error_line;
using zova_test::output_of;

TEST(GpuContext, MissingLibraryFailsCleanly) {
    // With the context already up, the init below would not be a first load, and the comparison
    // with a zeroed context would fail.
    if (g_zovaGPU.initialized)
        GTEST_SKIP() << "the context is up; a failed load is tested in a fresh process only";
    ASSERT_EQ(zova_gpu_set_library_path("/nonexistent/libwebgpu.so"), ZOVA_SUCCESS);
    ZOVAerror status = ZOVA_SUCCESS;
    const std::string log = output_of([&] { status = zova_gpu_init(nullptr, nullptr); });
    EXPECT_EQ(status, ZOVA_ERROR_GPU);
    EXPECT_NE(log.find("failed to load WebGPU library /nonexistent/libwebgpu.so"),
              std::string::npos);
    ZOVAgpu zero{};
    // A failed init must leave no field set, checked over the bytes of the whole struct.
    EXPECT_EQ(std::memcmp(&g_zovaGPU, &zero, sizeof(zero)), 0);
    // Quitting must be harmless when init failed, and again when repeated.
    zova_gpu_quit();
    zova_gpu_quit();
    // The path outlives this test, so the bogus one is cleared before anything else in the process
    // loads the library.
    ASSERT_EQ(zova_gpu_set_library_path(nullptr), ZOVA_SUCCESS);
}

TEST(GpuContext, InitFillsEveryField) {
    ZOVA_REQUIRE_GPU();
    const ZOVAgpu& g = g_zovaGPU;
    EXPECT_EQ(g.initialized, 1);
    // Null is expected because the shared context is brought up without a surface callback.
    EXPECT_EQ(g.surface, nullptr);
    const void* handles[] = {g.instance,
                             g.adapter,
                             g.device,
                             g.queue,
                             g.rangeDecodingLayout,
                             g.frameLayout,
                             g.decoderLayout,
                             g.decoderReadonlyLayout,
                             g.prefixSumLayout,
                             g.rangeDecodingPipeline,
                             g.prefixSumScanMapPipeline,
                             g.prefixSumScanBrickPtrPipeline,
                             g.prefixSumScanSumPipeline,
                             g.prefixSumAddMapPipeline,
                             g.prefixSumAddBrickPtrPipeline,
                             g.prefixSumAddSumPipeline,
                             g.brickDecodeIntraPipeline,
                             g.brickDecodePredictivePipeline,
                             g.mapClearPipeline};
    for (const void* h : handles)
        EXPECT_NE(h, nullptr);
}

// The limits record is the only one read field by field after the
// implementation filled it: lavapipe's known values sit at the offsets the
// declarations give them.
TEST(GpuContext, LimitsLayoutMatchesImplementation) {
    ZOVA_REQUIRE_GPU();
    WGPULimits limits{};
    ASSERT_EQ(zova::gpu::api().wgpuDeviceGetLimits(g_zovaGPU.device, &limits), WGPUStatus_Success);
    EXPECT_EQ(limits.maxBindGroups, 4u);
    // The shift makes 128 MiB, computed in 64 bits to match the field.
    EXPECT_GE(limits.maxStorageBufferBindingSize, uint64_t{128} << 20);
    EXPECT_EQ(limits.maxUniformBufferBindingSize, 65536u);
    // x & (x - 1) is zero for a power of two, for example 256 & 255. A field read at the wrong
    // offset would be unlikely to pass all these checks together.
    EXPECT_EQ(limits.minStorageBufferOffsetAlignment & (limits.minStorageBufferOffsetAlignment - 1),
              0u);
    EXPECT_LE(limits.minUniformBufferOffsetAlignment, 256u);
    EXPECT_GE(limits.maxComputeInvocationsPerWorkgroup, 256u);
    EXPECT_EQ(limits.maxComputeWorkgroupsPerDimension, 65535u);
}

TEST(GpuContext, BufferGrowDoublesAndKeepsLargeEnoughBuffers) {
    ZOVA_REQUIRE_GPU();
    const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
    WGPUBuffer buffer = nullptr;
    ASSERT_EQ(zova_gpu_buffer_create(2048, usage, "grow test", &buffer), ZOVA_SUCCESS);
    // Keeps the old handle to show that a request the buffer already meets leaves it in place.
    WGPUBuffer before = buffer;
    EXPECT_EQ(zova_gpu_buffer_grow(&buffer, 2048, "grow test"), ZOVA_SUCCESS);
    EXPECT_EQ(buffer, before);
    // One byte more than the buffer holds: the size doubles to 4096 rather than growing to 2049,
    // and the usage flags carry over.
    EXPECT_EQ(zova_gpu_buffer_grow(&buffer, 2049, "grow test"), ZOVA_SUCCESS);
    EXPECT_EQ(zova::gpu::api().wgpuBufferGetSize(buffer), 4096u);
    EXPECT_EQ(zova::gpu::api().wgpuBufferGetUsage(buffer), usage);
    zova_gpu_buffer_destroy(&buffer);
    EXPECT_EQ(buffer, nullptr);
    // The handle is null by now, so this checks that destroying it a second time does nothing
    // harmful.
    zova_gpu_buffer_destroy(&buffer);
}

}  // namespace

namespace {

// Counts its calls through userData, which must point to an int. It returns a status other than
// ZOVA_ERROR_GPU, so the test can tell that init passes the callback's own error on.
ZOVAerror refuse_surface(WGPUInstance instance, void* userData, WGPUSurface* outSurface) {
    EXPECT_NE(instance, nullptr);
    EXPECT_EQ(*outSurface, nullptr);
    ++*static_cast<int*>(userData);
    return ZOVA_ERROR_INVALID_ARGUMENTS;
}

// A failing surface callback makes init fail with its status and leave the
// context zero; an explicit device destroy is not reported as a loss. The
// context is brought up again afterwards for the other tests.
TEST(GpuContext, SurfaceFailureAndExplicitDestroy) {
    ZOVA_REQUIRE_GPU();
    // Takes down the context that all GPU tests in this program share. gpu_available remembers its
    // first answer and does not run init again, so this test has to bring the context back itself
    // before it ends.
    zova_gpu_quit();
    ZOVAgpu zero{};
    EXPECT_EQ(std::memcmp(&g_zovaGPU, &zero, sizeof(zero)), 0);
    int calls = 0;
    ZOVAerror status = ZOVA_SUCCESS;
    const std::string log = output_of([&] { status = zova_gpu_init(refuse_surface, &calls); });
    EXPECT_EQ(status, ZOVA_ERROR_INVALID_ARGUMENTS);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log, error_line("failed to create WGPUSurface"));
    EXPECT_EQ(std::memcmp(&g_zovaGPU, &zero, sizeof(zero)), 0);

    ASSERT_EQ(zova_gpu_init(nullptr, nullptr), ZOVA_SUCCESS);
    // Destroys the device directly, without going through zova_gpu_quit, and captures whatever is
    // logged meanwhile; a reported loss would make the text non-empty.
    const std::string lost =
        output_of([] { zova::gpu::api().wgpuDeviceDestroy(g_zovaGPU.device); });
    EXPECT_EQ(lost, "");
    // Destroying the device does not reset the context, so a quit is still needed before the next
    // init.
    EXPECT_EQ(g_zovaGPU.initialized, 1);
    zova_gpu_quit();
    ASSERT_EQ(zova_gpu_init(nullptr, nullptr), ZOVA_SUCCESS);
}

}  // namespace
