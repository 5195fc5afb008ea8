// Waiting on the GPU from the host: futures, error scopes and read-backs.
// Everything WebGPU reports asynchronously is turned into a status here.
#pragma once

#include "gpu/webgpu_api.hpp"

namespace zova::gpu {

// Waits without a time limit for a future made with callback mode
// wait-any-only; true when it completed.
bool wait_for(WGPUFuture future);

// Opens a validation and an out-of-memory scope on the device of g_zovaGPU.
void push_error_scopes();
// Closes the two scopes of push_error_scopes; an error in either is logged
// as "<what>: <the implementation's message>" and gives ZOVA_ERROR_GPU.
ZOVAerror pop_error_scopes(const char* what);

// Copies `size` bytes from the start of a map-readable buffer to `dst`.
ZOVAerror read_mapped(WGPUBuffer buffer, uint64_t size, void* dst);

// Finishes `encoder`, submits it to the queue of g_zovaGPU and releases it.
ZOVAerror submit(WGPUCommandEncoder encoder);

}  // namespace zova::gpu
