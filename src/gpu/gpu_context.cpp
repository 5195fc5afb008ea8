// The process-wide GPU context: instance, adapter, device, queue, the five
// bind group layouts and the ten compute pipelines of the shaders.
#include <zova/gpu.h>

#include <cstdio>
#include <cstring>

#include "core/log.hpp"
#include "gpu/gpu_sync.hpp"
#include "gpu/webgpu_api.hpp"

extern "C" {
// Holds every handle that init creates, and a null handle means "not created". zova_gpu_init fills
// it in dependency order and sets `initialized` last. zova_gpu_quit empties it, and on_device_lost
// clears only the flag, so a zero flag does not mean that the handles are gone.
ZOVA_API ZOVAgpu g_zovaGPU;
}

namespace zova::gpu {

namespace {

// Metal where there is Metal; Vulkan elsewhere. An undefined backend would
// let the implementation fall back to its Null backend, whose results are
// garbage without any error.
#if defined(__APPLE__)
constexpr WGPUBackendType kBackend = WGPUBackendType_Metal;
#else
constexpr WGPUBackendType kBackend = WGPUBackendType_Vulkan;
#endif

// Turns a WebGPU string view into the precision that "%.*s" expects, which must be an int. A
// length of WGPU_STRLEN marks a null-terminated string and is measured here: {"abc", WGPU_STRLEN}
// gives 3. A null pointer gives 0, and the callers then pass "" in its place.
int view_length(WGPUStringView message) {
    if (message.data == nullptr)
        return 0;
    const size_t length =
        message.length == WGPU_STRLEN ? std::strlen(message.data) : message.length;
    return static_cast<int>(length);
}

// Hands the adapter to request_adapter through userdata1, which points at a local variable there.
// The handle is stored on failure too, so the requester has only one value to test for null.
void on_adapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message,
                void* userdata1, void*) {
    if (status != WGPURequestAdapterStatus_Success) {
        // snprintf cuts a longer message to fit the 1024 bytes, so the text from the driver needs
        // no length check.
        char line[1024];
        std::snprintf(line, sizeof(line), "failed to request WebGPU adapter with mesage: %.*s",
                      view_length(message), message.data == nullptr ? "" : message.data);
        log_error(line);
    }
    *static_cast<WGPUAdapter*>(userdata1) = adapter;
}

// Works as on_adapter does: it logs a failure with its message and stores the handle either way
// for request_device to test.
void on_device(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message,
               void* userdata1, void*) {
    if (status != WGPURequestDeviceStatus_Success) {
        char line[1024];
        std::snprintf(line, sizeof(line), "failed to request WebGPU device with mesage: %.*s",
                      view_length(message), message.data == nullptr ? "" : message.data);
        log_error(line);
    }
    *static_cast<WGPUDevice*>(userdata1) = device;
}

// Runs when the device stops working. The reason Destroyed is the ordinary end of a device and is
// neither logged nor recorded. For other reasons the context is marked unusable, which makes the
// frame decoder refuse its next frame instead of working on a dead device.
void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message, void*,
                    void*) {
    if (reason == WGPUDeviceLostReason_Destroyed)
        return;
    char line[1024];
    std::snprintf(line, sizeof(line), "WebGPU device lost with reason: %d and message: %.*s",
                  static_cast<int>(reason), view_length(message),
                  message.data == nullptr ? "" : message.data);
    log_error(line);
    // Only the flag changes here. The handles stay in place until zova_gpu_quit releases them.
    g_zovaGPU.initialized = 0;
}

// Receives errors raised while no error scope catches them. They are only logged: no call fails
// because of them, which is why creation and decoding work inside pushed scopes.
void on_uncaptured_error(const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void*,
                         void*) {
    char line[1024];
    std::snprintf(line, sizeof(line), "WebGPU error - type: %d message: %.*s",
                  static_cast<int>(type), view_length(message),
                  message.data == nullptr ? "" : message.data);
    log_error(line);
}

// Releases a handle and sets it to null, so releasing it again does nothing. `fn` can be null when
// the API entry was not loaded; the handle is then just cleared.
template <class T>
void release(T& handle, void (*fn)(T)) {
    if (handle != nullptr) {
        if (fn != nullptr)
            fn(handle);
        handle = nullptr;
    }
}

// Ends a failed init. Quitting first releases whatever was created so far, so a failed init leaves
// an empty context and the caller has nothing to clean up.
ZOVAerror fail_init(const char* message) {
    zova_gpu_quit();
    return fail(ZOVA_ERROR_GPU, message);
}

// Asks for an adapter and waits for the answer, which makes the asynchronous request look like a
// plain call. It needs the instance, and the surface if there is one, to be in the context
// already.
ZOVAerror request_adapter() {
    WGPUAdapter adapter = nullptr;
    // The surface is null when init got no createSurface function; the request then does not ask
    // for an adapter that can present to a surface.
    const WGPURequestAdapterOptions options{
        nullptr,  WGPUFeatureLevel_Core, WGPUPowerPreference_HighPerformance, 0,
        kBackend, g_zovaGPU.surface};
    // With WaitAnyOnly the callback runs inside a wait on this request, here within wait_for,
    // while the local `adapter` it writes to still exists.
    const WGPURequestAdapterCallbackInfo callback{nullptr, WGPUCallbackMode_WaitAnyOnly, on_adapter,
                                                  &adapter, nullptr};
    const bool done =
        wait_for(api().wgpuInstanceRequestAdapter(g_zovaGPU.instance, &options, callback));
    // Stored before the checks, so that fail_init also releases an adapter that is refused below.
    g_zovaGPU.adapter = adapter;
    if (!done || adapter == nullptr)
        return fail_init("adapter creation failed");
    WGPUAdapterInfo info{};
    if (api().wgpuAdapterGetInfo(adapter, &info) != WGPUStatus_Success)
        return fail_init("adapter creation failed");
    // The backend is copied out first, and the strings in `info` are then freed before the test,
    // so both outcomes free them.
    const WGPUBackendType backend = info.backendType;
    api().wgpuAdapterInfoFreeMembers(info);
    // The requested backend is checked again on the adapter that came back, since one of another
    // kind, such as the Null backend, would compute garbage without reporting an error.
    if (backend != kBackend)
        return fail_init("adapter creation failed: the WebGPU adapter has no usable backend");
    return ZOVA_SUCCESS;
}

// Creates the device with the full limits of the adapter. Without requiredLimits a WebGPU device
// gets only the default limits, and the frame decoder would then refuse large frames that the
// hardware can hold, as it compares them with the limits of the device.
ZOVAerror request_device() {
    WGPULimits limits{};
    if (api().wgpuAdapterGetLimits(g_zovaGPU.adapter, &limits) != WGPUStatus_Success)
        return fail_init("device creation failed");
    WGPUDeviceDescriptor descriptor{};
    descriptor.label = string_view("ZOVA");
    descriptor.requiredLimits = &limits;
    descriptor.defaultQueue.label = string_view("ZOVA default queue");
    // AllowSpontaneous lets the loss be reported at any time, not just during a wait. The two
    // callbacks above use the global context and need no userdata.
    descriptor.deviceLostCallbackInfo = {nullptr, WGPUCallbackMode_AllowSpontaneous, on_device_lost,
                                         nullptr, nullptr};
    descriptor.uncapturedErrorCallbackInfo = {nullptr, on_uncaptured_error, nullptr, nullptr};
    WGPUDevice device = nullptr;
    const WGPURequestDeviceCallbackInfo callback{nullptr, WGPUCallbackMode_WaitAnyOnly, on_device,
                                                 &device, nullptr};
    const bool done =
        wait_for(api().wgpuAdapterRequestDevice(g_zovaGPU.adapter, &descriptor, callback));
    // As with the adapter, the handle is stored before the test so that fail_init can release it.
    g_zovaGPU.device = device;
    if (!done || device == nullptr)
        return fail_init("device creation failed");
    return ZOVA_SUCCESS;
}

// The two zeros mean no dynamic offset and no minimum size in the layout. WebGPU then checks the
// size of the bound buffer against the shader when work is dispatched.
WGPUBufferBindingLayout binding(WGPUBufferBindingType type) {
    return WGPUBufferBindingLayout{nullptr, type, 0, 0};
}

// Builds a compute-only layout in which types[i] becomes binding i, so the order of `types` must
// match the binding numbers in the shaders. `count` may be at most 4, the size of `entries`; the
// range decoding layout uses all four.
WGPUBindGroupLayout create_layout(const char* label, const WGPUBufferBindingType* types,
                                  size_t count) {
    WGPUBindGroupLayoutEntry entries[4]{};
    for (size_t i = 0; i < count; i++) {
        entries[i].binding = static_cast<uint32_t>(i);
        entries[i].visibility = WGPUShaderStage_Compute;
        entries[i].buffer = binding(types[i]);
    }
    const WGPUBindGroupLayoutDescriptor descriptor{nullptr, string_view(label), count, entries};
    return api().wgpuDeviceCreateBindGroupLayout(g_zovaGPU.device, &descriptor);
}

// Creates the bind group layouts from a table. They must exist before create_pipeline_groups,
// which copies their handles.
ZOVAerror create_layouts() {
    constexpr auto RO = WGPUBufferBindingType_ReadOnlyStorage;
    constexpr auto RW = WGPUBufferBindingType_Storage;
    constexpr auto UNIFORM = WGPUBufferBindingType_Uniform;
    const WGPUBufferBindingType rangeDecoding[] = {RO, RO, RW, RO};
    // Matches the three buffers of a GpuFrame in order: the info as a uniform, then the map and
    // the bricks as writable storage.
    const WGPUBufferBindingType frame[] = {UNIFORM, RW, RW};
    const WGPUBufferBindingType decoder[] = {RO, RW, RW};
    const WGPUBufferBindingType readonly[] = {RO, RO, RO};
    // Each row names the context field to fill, so a new layout needs a new row and a release in
    // zova_gpu_quit. The prefix sum layout has the same binding types as the frame layout but is
    // an object of its own, with no label.
    struct {
        WGPUBindGroupLayout* out;
        const char* label;
        const WGPUBufferBindingType* types;
        size_t count;
        const char* failure;
    } const layouts[] = {
        {&g_zovaGPU.rangeDecodingLayout, "Range Decoding Bind Layout", rangeDecoding, 4,
         "failed to create range decoding bind group layout"},
        {&g_zovaGPU.frameLayout, "Frame Bind Layout", frame, 3,
         "failed to create frame bind group layout"},
        {&g_zovaGPU.decoderLayout, "Decoder Bind Layout", decoder, 3,
         "failed to create decoder bind group layout"},
        {&g_zovaGPU.decoderReadonlyLayout, "Decoder Readonly Bind Layout", readonly, 3,
         "failed to create readonly decoder bind group layout"},
        {&g_zovaGPU.prefixSumLayout, nullptr, frame, 3,
         "failed to create prefix sum bind group layout"},
    };
    // Stops at the first null layout; fail_init then releases the ones made by earlier rows.
    for (const auto& layout : layouts) {
        *layout.out = create_layout(layout.label, layout.types, layout.count);
        if (*layout.out == nullptr)
            return fail_init(layout.failure);
    }
    return ZOVA_SUCCESS;
}

// The position of a layout in `layouts` is the bind group index the shaders use, so reordering
// them breaks the shaders.
WGPUPipelineLayout create_pipeline_layout(const char* label, const WGPUBindGroupLayout* layouts,
                                          size_t count) {
    const WGPUPipelineLayoutDescriptor descriptor{nullptr, string_view(label), count, layouts, 0};
    return api().wgpuDeviceCreatePipelineLayout(g_zovaGPU.device, &descriptor);
}

// Passes WGSL source, which must be null-terminated, through the chained struct that `sType`
// identifies. A non-null module does not prove that the source compiled: such errors reach the
// scopes that create_group has pushed.
WGPUShaderModule create_module(const char* label, const char* source) {
    WGPUShaderSourceWGSL wgsl{};
    wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
    wgsl.code = WGPUStringView{source, WGPU_STRLEN};
    WGPUShaderModuleDescriptor descriptor{&wgsl.chain, string_view(label)};
    WGPUShaderModule module = api().wgpuDeviceCreateShaderModule(g_zovaGPU.device, &descriptor);
    if (module == nullptr)
        log_error("failed to create shader module");
    return module;
}

// Builds the pipeline for one entry point, so a module with several entry points gives several
// pipelines. As with modules, an invalid pipeline can come back non-null.
WGPUComputePipeline create_pipeline(WGPUPipelineLayout layout, WGPUShaderModule module,
                                    const char* entryPoint) {
    WGPUComputePipelineDescriptor descriptor{};
    descriptor.layout = layout;
    descriptor.compute.module = module;
    descriptor.compute.entryPoint = string_view(entryPoint);
    WGPUComputePipeline pipeline =
        api().wgpuDeviceCreateComputePipeline(g_zovaGPU.device, &descriptor);
    if (pipeline == nullptr)
        log_error("failed to create compute pipeline");
    return pipeline;
}

// One pipeline of an entry point of a module.
struct PipelineSlot {
    // Points at the field of the global context that receives the pipeline.
    WGPUComputePipeline* out;
    const char* entryPoint;
};

// Creates the pipelines of one module; false when any failed.
bool create_pipelines(WGPUPipelineLayout layout, WGPUShaderModule module, const PipelineSlot* slots,
                      size_t count) {
    // A failure does not end the loop: the remaining slots are still filled and each null pipeline
    // is logged, while `ok` stays false once it is false.
    bool ok = true;
    for (size_t i = 0; i < count; i++) {
        *slots[i].out = create_pipeline(layout, module, slots[i].entryPoint);
        ok = ok && *slots[i].out != nullptr;
    }
    return ok;
}

// A pipeline group: its layout, one or two modules and their pipelines. The
// implementation reports shader compilation and validation errors through
// the error scopes, not through null handles, so both count as failures.
struct PipelineGroup {
    const char* layoutLabel;
    // Index i is bind group i of the shaders; only the first layoutCount entries are used.
    WGPUBindGroupLayout layouts[3];
    size_t layoutCount;
    const char* layoutFailure;
    const char* moduleLabels[2];
    const char* sources[2];
    size_t moduleCount;
    const char* moduleFailure;
    // slots[m][i] is entry point i of module m, with slotCounts[m] of them in use. The prefix sum
    // group fills the table completely, with two modules of three entry points.
    PipelineSlot slots[2][3];
    size_t slotCounts[2];
    const char* pipelineFailures[2];
};

// Creates the layout, the modules and then the pipelines inside error scopes. The scopes must be
// popped on each way out, and before fail_init, because that releases the device they belong to.
ZOVAerror create_group(const PipelineGroup& group) {
    push_error_scopes();
    WGPUPipelineLayout layout =
        create_pipeline_layout(group.layoutLabel, group.layouts, group.layoutCount);
    if (layout == nullptr) {
        pop_error_scopes("pipeline layout");
        return fail_init(group.layoutFailure);
    }
    WGPUShaderModule modules[2] = {nullptr, nullptr};
    bool modulesOk = true;
    for (size_t m = 0; m < group.moduleCount; m++) {
        modules[m] = create_module(group.moduleLabels[m], group.sources[m]);
        modulesOk = modulesOk && modules[m] != nullptr;
    }
    // Carries the first failure to the end instead of returning, so the modules, the layout and
    // the scopes are cleaned up in one place. A failed module means that no pipeline is tried.
    const char* failure = modulesOk ? nullptr : group.moduleFailure;
    for (size_t m = 0; m < group.moduleCount && failure == nullptr; m++) {
        if (!create_pipelines(layout, modules[m], group.slots[m], group.slotCounts[m]))
            failure = group.pipelineFailures[m];
    }
    // Finished pipelines keep what they need alive, so the modules and the layout can go now.
    // Unused entries of `modules` are null and are skipped.
    for (WGPUShaderModule module : modules)
        release(module, api().wgpuShaderModuleRelease);
    release(layout, api().wgpuPipelineLayoutRelease);
    // Popped after all creation calls, so that shader and validation errors from any of them are
    // seen here.
    const ZOVAerror scoped = pop_error_scopes(group.layoutLabel);
    // A scoped error does not say which module raised it, so the message of the last module is
    // used: for the prefix sum, with two modules, that is pipelineFailures[1]. A failure found
    // earlier keeps its own message.
    if (failure == nullptr && scoped != ZOVA_SUCCESS)
        failure = group.pipelineFailures[group.moduleCount - 1];
    if (failure != nullptr)
        return fail_init(failure);
    return ZOVA_SUCCESS;
}

// Lists the pipeline groups as data and creates them in turn. The table copies the layout handles
// when it is built, so create_layouts must have succeeded before.
ZOVAerror create_pipeline_groups() {
    ZOVAgpu& g = g_zovaGPU;
    // The order of the layouts in a row sets their group numbers: the prefix sum shaders see the
    // decoder layout as group 0, the frame layout as 1 and the prefix sum layout as 2. Brick
    // decoding lists the frame layout twice, which lets two frames be bound at once.
    const PipelineGroup groups[] = {
        {"Range Decoding Pipeline Layout",
         {g.rangeDecodingLayout},
         1,
         "failed to create range decoding pipeline layout",
         {"Range Decoding"},
         {ZOVA_RANGE_DECODE_SRC},
         1,
         "failed to create range decoding module",
         {{{&g.rangeDecodingPipeline, "main"}}},
         {1},
         {"failed to create range decoding pipeline"}},
        {"Prefix Sum Pipeline Layout",
         {g.decoderLayout, g.frameLayout, g.prefixSumLayout},
         3,
         "failed to create prefix sum pipeline layout",
         {"Prefix Sum Scan Module", "Prefix Sum Add Module"},
         {ZOVA_PREFIX_SUM_SCAN_SRC, ZOVA_PREFIX_SUM_ADD_SRC},
         2,
         "failed to create 1 or more prefix sum shader modules",
         {{{&g.prefixSumScanBrickPtrPipeline, "brick_ptr"},
           {&g.prefixSumScanMapPipeline, "map"},
           {&g.prefixSumScanSumPipeline, "sum_scan"}},
          {{&g.prefixSumAddBrickPtrPipeline, "brick_ptr"},
           {&g.prefixSumAddMapPipeline, "map"},
           {&g.prefixSumAddSumPipeline, "sum_add"}}},
         {3, 3},
         {"failed to create 1 or more prefix sum scan pipelines",
          "failed to create 1 or more prefix sum add pipelines"}},
        {"Brick Decode Pipeline Layout",
         {g.decoderReadonlyLayout, g.frameLayout, g.frameLayout},
         3,
         "failed to create brick decode pipeline layout",
         {"Brick Decode"},
         {ZOVA_BRICK_DECODE_SRC},
         1,
         "failed to create brick decode module",
         {{{&g.brickDecodeIntraPipeline, "intra"},
           {&g.brickDecodePredictivePipeline, "predictive"}}},
         {2},
         {"failed to create 1 or more brick decode pipelines"}},
        {"Frame Clear Pipeline Layout",
         {g.frameLayout},
         1,
         "failed to create map clear pipeline layout",
         {"Map Clear"},
         {ZOVA_MAP_CLEAR_SRC},
         1,
         "failed to create map clear module",
         {{{&g.mapClearPipeline, "main"}}},
         {1},
         {"failed to create frame clear pipeline"}},
    };
    // The first failing group ends the loop, and its fail_init has by then emptied the whole
    // context.
    for (const PipelineGroup& group : groups)
        ZOVA_TRY(create_group(group));
    return ZOVA_SUCCESS;
}

}  // namespace

}  // namespace zova::gpu

extern "C" {

// Builds the context step by step, each step using the handles of the ones before. `createSurface`
// may be null for work without a window. The context is cleared without releasing anything, so a
// live context must be ended with zova_gpu_quit before this is called again.
ZOVAerror zova_gpu_init(ZOVAgpuCreateSurfaceFunc createSurface, void* userData) {
    using namespace zova::gpu;
    std::memset(&g_zovaGPU, 0, sizeof(g_zovaGPU));
    ZOVA_TRY(load_api());
    WGPUInstanceDescriptor descriptor{};
    // WebGPU accepts a wait with a timeout only on an instance created with this capability; the
    // next line allows up to 32 futures in one such wait.
    descriptor.capabilities.timedWaitAnyEnable = 1;
    descriptor.capabilities.timedWaitAnyMaxCount = 32;
    g_zovaGPU.instance = api().wgpuCreateInstance(&descriptor);
    if (g_zovaGPU.instance == nullptr)
        return fail_init("failed to create WGPUInstance");
    // The surface comes before the adapter because the adapter request names it.
    if (createSurface != nullptr) {
        const ZOVAerror status = createSurface(g_zovaGPU.instance, userData, &g_zovaGPU.surface);
        if (status != ZOVA_SUCCESS) {
            // Does by hand what fail_init does, in order to return the status of the callback
            // instead of ZOVA_ERROR_GPU.
            zova_gpu_quit();
            return zova::fail(status, "failed to create WGPUSurface");
        }
    }
    ZOVA_TRY(request_adapter());
    ZOVA_TRY(request_device());
    g_zovaGPU.queue = api().wgpuDeviceGetQueue(g_zovaGPU.device);
    if (g_zovaGPU.queue == nullptr)
        return fail_init("failed to create WGPUDevice");
    ZOVA_TRY(create_layouts());
    ZOVA_TRY(create_pipeline_groups());
    // Set last, so code that tests the flag never sees a context that is only partly built.
    g_zovaGPU.initialized = 1;
    return ZOVA_SUCCESS;
}

// Releases everything in reverse order of dependence: pipelines, layouts, queue, device, adapter,
// surface, instance. Null handles are skipped, so it also serves an init that failed halfway and
// can be called twice. A handle added to the context needs a line here.
void zova_gpu_quit(void) {
    using namespace zova::gpu;
    const Api& a = api();
    ZOVAgpu& g = g_zovaGPU;
    release(g.mapClearPipeline, a.wgpuComputePipelineRelease);
    release(g.brickDecodePredictivePipeline, a.wgpuComputePipelineRelease);
    release(g.brickDecodeIntraPipeline, a.wgpuComputePipelineRelease);
    release(g.prefixSumScanSumPipeline, a.wgpuComputePipelineRelease);
    release(g.prefixSumScanBrickPtrPipeline, a.wgpuComputePipelineRelease);
    release(g.prefixSumScanMapPipeline, a.wgpuComputePipelineRelease);
    release(g.prefixSumAddSumPipeline, a.wgpuComputePipelineRelease);
    release(g.prefixSumAddBrickPtrPipeline, a.wgpuComputePipelineRelease);
    release(g.prefixSumAddMapPipeline, a.wgpuComputePipelineRelease);
    release(g.rangeDecodingPipeline, a.wgpuComputePipelineRelease);
    release(g.rangeDecodingLayout, a.wgpuBindGroupLayoutRelease);
    release(g.prefixSumLayout, a.wgpuBindGroupLayoutRelease);
    release(g.decoderLayout, a.wgpuBindGroupLayoutRelease);
    release(g.decoderReadonlyLayout, a.wgpuBindGroupLayoutRelease);
    release(g.frameLayout, a.wgpuBindGroupLayoutRelease);
    release(g.queue, a.wgpuQueueRelease);
    release(g.device, a.wgpuDeviceRelease);
    release(g.adapter, a.wgpuAdapterRelease);
    release(g.surface, a.wgpuSurfaceRelease);
    release(g.instance, a.wgpuInstanceRelease);
    g.initialized = 0;
}

}  // extern "C"
