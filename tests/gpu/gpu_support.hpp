// The GPU context for the GPU tests: brought up once per test program from
// the WebGPU library the build names. Tests skip loudly where there is no
// library or adapter, never silently.
#pragma once

#include <gtest/gtest.h>
#include <zova/gpu.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "gpu/gpu_sync.hpp"
#include "gpu/webgpu_api.hpp"

#ifndef ZOVA_WEBGPU_LIBRARY
#define ZOVA_WEBGPU_LIBRARY ""
#endif

namespace gpu_test {

using Bytes = std::vector<uint8_t>;

// True when zova_gpu_init succeeded; tried once, quit at exit.
inline bool gpu_available() {
    static const bool available = [] {
        zova_gpu_set_library_path(ZOVA_WEBGPU_LIBRARY[0] != '\0' ? ZOVA_WEBGPU_LIBRARY : nullptr);
        const bool ok = zova_gpu_init(nullptr, nullptr) == ZOVA_SUCCESS;
        if (ok)
            std::atexit(zova_gpu_quit);
        return ok;
    }();
    return available;
}

#define ZOVA_REQUIRE_GPU()                                                                    \
    do {                                                                                      \
        if (!gpu_test::gpu_available())                                                       \
            GTEST_SKIP() << "SKIPPED LOUDLY: no WebGPU adapter (library " ZOVA_WEBGPU_LIBRARY \
                            "); run scripts/install-deps.sh for Dawn and lavapipe";           \
    } while (0)

inline WGPUCommandEncoder new_encoder() {
    return zova::gpu::api().wgpuDeviceCreateCommandEncoder(g_zovaGPU.device, nullptr);
}

// Copies `size` bytes of a GPU buffer from `offset` back to the host.
inline Bytes read_buffer(WGPUBuffer buffer, uint64_t offset, uint64_t size) {
    Bytes out(size);
    if (size == 0)
        return out;
    const uint64_t padded = (size + 3) & ~uint64_t{3};
    WGPUBuffer staging = nullptr;
    EXPECT_EQ(zova_gpu_buffer_create(padded, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst,
                                     "test read-back", &staging),
              ZOVA_SUCCESS);
    WGPUCommandEncoder encoder = new_encoder();
    zova::gpu::api().wgpuCommandEncoderCopyBufferToBuffer(encoder, buffer, offset, staging, 0,
                                                          padded);
    EXPECT_EQ(zova::gpu::submit(encoder), ZOVA_SUCCESS);
    std::vector<uint8_t> all(padded);
    EXPECT_EQ(zova::gpu::read_mapped(staging, padded, all.data()), ZOVA_SUCCESS);
    zova_gpu_buffer_destroy(&staging);
    std::copy(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size), out.begin());
    return out;
}

}  // namespace gpu_test
