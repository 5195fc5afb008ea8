// Loads the WebGPU implementation at init time, so that the library builds,
// links and runs everything else on machines without one.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "core/log.hpp"
#include "gpu/webgpu_api.hpp"

namespace zova::gpu {

namespace {

constexpr const char* kDefaultLibrary = "libwebgpu_dawn.so";

Api g_api;
void* g_handle = nullptr;
std::string g_libraryPath;

}  // namespace

const Api& api() {
    return g_api;
}

ZOVAerror load_api() {
    if (g_handle != nullptr)
        return ZOVA_SUCCESS;
    const char* path = g_libraryPath.empty() ? kDefaultLibrary : g_libraryPath.c_str();
    // RTLD_NODELETE: the implementation keeps threads and handlers that must
    // not outlive its code, so it stays mapped once loaded.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        log_errorf("failed to load WebGPU library %s: %s", path, dlerror());
        return ZOVA_ERROR_GPU;
    }
    Api loaded;
    const char* missing = nullptr;
#define ZOVA_WGPU_RESOLVE(ret, name, args)                             \
    loaded.name = reinterpret_cast<ret(*) args>(dlsym(handle, #name)); \
    if (loaded.name == nullptr && missing == nullptr)                  \
        missing = #name;
    ZOVA_WGPU_FUNCTIONS(ZOVA_WGPU_RESOLVE)
#undef ZOVA_WGPU_RESOLVE
    if (missing != nullptr) {
        dlclose(handle);
        log_errorf("WebGPU library %s lacks the function %s", path, missing);
        return ZOVA_ERROR_GPU;
    }
    g_api = loaded;
    g_handle = handle;
    return ZOVA_SUCCESS;
}

void unload_api() {
    if (g_handle == nullptr)
        return;
    dlclose(g_handle);
    g_handle = nullptr;
    g_api = Api{};
}

}  // namespace zova::gpu

extern "C" ZOVAerror zova_gpu_set_library_path(const char* path) {
    if (g_zovaGPU.initialized)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                          "the WebGPU library cannot change while the GPU context is up");
    zova::gpu::unload_api();
    zova::gpu::g_libraryPath = path == nullptr ? "" : path;
    return ZOVA_SUCCESS;
}
