/*
 * Makes WebGPU's asynchronous calls blocking, so the decoder can treat them as plain functions
 * with a status. Error scopes and buffer mapping each start an operation whose callback writes
 * into a local variable, and wait_for runs that callback before the local is read.
 * push_error_scopes and pop_error_scopes must be called in pairs around the work they watch.
 */
#include "gpu/gpu_sync.hpp"

#include <cstring>
#include <string>

#include "core/log.hpp"

namespace zova::gpu {

namespace {

struct ScopeResult {
    bool failed = false;
    std::string message;
};

// Runs inside wait_for and fills the ScopeResult passed as userdata1. A scope that could not be
// read counts as a failure, just like a caught error.
void on_pop_error_scope(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message,
                        void* userdata1, void*) {
    auto* result = static_cast<ScopeResult*>(userdata1);
    if (status != WGPUPopErrorScopeStatus_Success) {
        result->failed = true;
        result->message = "error scope could not be read";
    } else if (type != WGPUErrorType_NoError) {
        result->failed = true;
        const size_t length =
            message.length == WGPU_STRLEN ? std::strlen(message.data) : message.length;
        result->message.assign(message.data == nullptr ? "" : message.data,
                               message.data == nullptr ? 0 : length);
    }
}

void on_map(WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void*) {
    *static_cast<bool*>(userdata1) = status == WGPUMapAsyncStatus_Success;
}

}  // namespace

// A true result means only that the future completed. Whether the operation succeeded is known
// from what its callback stored.
bool wait_for(WGPUFuture future) {
    WGPUFutureWaitInfo info{future, 0};
    const WGPUWaitStatus status =
        api().wgpuInstanceWaitAny(g_zovaGPU.instance, 1, &info, UINT64_MAX);
    return status == WGPUWaitStatus_Success && info.completed;
}

// Scopes form a stack, so the validation scope, pushed last, is popped first.
void push_error_scopes() {
    api().wgpuDevicePushErrorScope(g_zovaGPU.device, WGPUErrorFilter_OutOfMemory);
    api().wgpuDevicePushErrorScope(g_zovaGPU.device, WGPUErrorFilter_Validation);
}

ZOVAerror pop_error_scopes(const char* what) {
    ZOVAerror status = ZOVA_SUCCESS;
    // Both scopes are popped even after a failure, which keeps the stack balanced for the next
    // user. Only the first failure is logged.
    for (int scope = 0; scope < 2; scope++) {
        ScopeResult result;
        const WGPUPopErrorScopeCallbackInfo info{nullptr, WGPUCallbackMode_WaitAnyOnly,
                                                 on_pop_error_scope, &result, nullptr};
        if (!wait_for(api().wgpuDevicePopErrorScope(g_zovaGPU.device, info))) {
            result.failed = true;
            result.message = "waiting for the error scope failed";
        }
        if (result.failed && status == ZOVA_SUCCESS) {
            log_errorf("%s: %s", what, result.message.c_str());
            status = ZOVA_ERROR_GPU;
        }
    }
    return status;
}

// The buffer must have map-read usage, and the commands that fill it must be submitted before.
// Size 0 succeeds without touching dst.
ZOVAerror read_mapped(WGPUBuffer buffer, uint64_t size, void* dst) {
    if (size == 0)
        return ZOVA_SUCCESS;
    bool mapped = false;
    const WGPUBufferMapCallbackInfo info{nullptr, WGPUCallbackMode_WaitAnyOnly, on_map, &mapped,
                                         nullptr};
    if (!wait_for(api().wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, size, info)) || !mapped)
        return fail(ZOVA_ERROR_GPU, "failed to map GPU buffer for reading");
    const void* src = api().wgpuBufferGetConstMappedRange(buffer, 0, size);
    ZOVAerror status = ZOVA_SUCCESS;
    if (src == nullptr)
        status = fail(ZOVA_ERROR_GPU, "failed to read mapped GPU buffer");
    else
        std::memcpy(dst, src, size);
    // Unmapped on both paths, since a mapped buffer cannot be used in a later submit.
    api().wgpuBufferUnmap(buffer);
    return status;
}

// Takes over the encoder and releases it even when finishing fails, so the caller must not use it
// again.
ZOVAerror submit(WGPUCommandEncoder encoder) {
    WGPUCommandBuffer commands = api().wgpuCommandEncoderFinish(encoder, nullptr);
    api().wgpuCommandEncoderRelease(encoder);
    if (commands == nullptr)
        return fail(ZOVA_ERROR_GPU, "failed to finish GPU command encoder");
    api().wgpuQueueSubmit(g_zovaGPU.queue, 1, &commands);
    api().wgpuCommandBufferRelease(commands);
    return ZOVA_SUCCESS;
}

}  // namespace zova::gpu
