// GPU buffers on the device of the context: create, grow by doubling, destroy.
#include <zova/gpu.h>

#include "core/log.hpp"
#include "gpu/gpu_sync.hpp"
#include "gpu/webgpu_api.hpp"

extern "C" {

ZOVAerror zova_gpu_buffer_create(uint64_t size, WGPUBufferUsage usage, const char* label,
                                 WGPUBuffer* outBuffer) {
    using zova::gpu::api;
    const WGPUBufferDescriptor descriptor{nullptr, zova::gpu::string_view(label), usage, size, 0};
    // A buffer the device cannot hold comes back as an error object with a
    // scoped error rather than as null.
    zova::gpu::push_error_scopes();
    *outBuffer = api().wgpuDeviceCreateBuffer(g_zovaGPU.device, &descriptor);
    const ZOVAerror scoped = zova::gpu::pop_error_scopes("GPU buffer");
    if (*outBuffer == nullptr || scoped != ZOVA_SUCCESS) {
        zova_gpu_buffer_destroy(outBuffer);
        return zova::fail(ZOVA_ERROR_GPU, "failed to create GPU buffer");
    }
    return ZOVA_SUCCESS;
}

ZOVAerror zova_gpu_buffer_grow(WGPUBuffer* buffer, uint64_t minSize, const char* label) {
    using zova::gpu::api;
    uint64_t size = api().wgpuBufferGetSize(*buffer);
    if (size >= minSize)
        return ZOVA_SUCCESS;
    if (size == 0)
        size = minSize;
    // Doubling stops short of wrapping; the last step takes minSize itself.
    while (size < minSize)
        size = size > UINT64_MAX / 2 ? minSize : size * 2;
    WGPUBuffer grown = nullptr;
    ZOVA_TRY(zova_gpu_buffer_create(size, api().wgpuBufferGetUsage(*buffer), label, &grown));
    zova_gpu_buffer_destroy(buffer);
    *buffer = grown;
    return ZOVA_SUCCESS;
}

void zova_gpu_buffer_destroy(WGPUBuffer* buffer) {
    using zova::gpu::api;
    if (*buffer == nullptr)
        return;
    api().wgpuBufferDestroy(*buffer);
    api().wgpuBufferRelease(*buffer);
    *buffer = nullptr;
}

}  // extern "C"
