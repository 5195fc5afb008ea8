// The part of the standard webgpu.h interface that the library uses: records,
// enumerations and function types as the interface lays them out, declared
// here because the library loads its WebGPU implementation at run time and
// must build where none is installed. The record layouts are checked against
// the loaded implementation by tests/gpu.
#pragma once

#include <zova/gpu.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// The handles are pointers to records that stay undefined here, and each has its own type, so
// passing one kind for another fails to compile. WGPUSampler and WGPUTextureView are needed only
// because a bind group entry has a field for each; the function list below neither creates nor
// releases them.
typedef struct WGPUCommandBufferImpl* WGPUCommandBuffer;
typedef struct WGPUComputePassEncoderImpl* WGPUComputePassEncoder;
typedef struct WGPUPipelineLayoutImpl* WGPUPipelineLayout;
typedef struct WGPUShaderModuleImpl* WGPUShaderModule;
typedef struct WGPUSamplerImpl* WGPUSampler;
typedef struct WGPUTextureViewImpl* WGPUTextureView;

// Four bytes wide, unlike C++ bool: the implementation reads and writes the full word, so a bool
// in its place would leave three bytes undefined.
typedef uint32_t WGPUBool;
// Sets of bits that are combined with |, whereas the enumerations below hold a single value.
typedef WGPUFlags WGPUShaderStage;
typedef WGPUFlags WGPUMapMode;

// As the length of a string view, this says that the text ends at its null character and the
// implementation has to find the end itself.
constexpr size_t WGPU_STRLEN = SIZE_MAX;

constexpr WGPUShaderStage WGPUShaderStage_Compute = 0x4;
// WebGPU lets MapRead be combined only with CopyDst, so a shader cannot write into a buffer that
// the host maps. Results go from a storage buffer with CopySrc into a separate buffer with MapRead
// and CopyDst, and that one is mapped.
constexpr WGPUBufferUsage WGPUBufferUsage_MapRead = 0x1;
constexpr WGPUBufferUsage WGPUBufferUsage_CopySrc = 0x4;
constexpr WGPUBufferUsage WGPUBufferUsage_CopyDst = 0x8;
constexpr WGPUBufferUsage WGPUBufferUsage_Uniform = 0x40;
constexpr WGPUBufferUsage WGPUBufferUsage_Storage = 0x80;
// Required on the buffer that wgpuComputePassEncoderDispatchWorkgroupsIndirect takes its three
// workgroup counts from.
constexpr WGPUBufferUsage WGPUBufferUsage_Indirect = 0x100;
constexpr WGPUMapMode WGPUMapMode_Read = 0x1;

// The enumerations name just some of the interface's values, so an implementation can report a
// value without a name here. Test a status against its success value and treat everything else as
// failure. The record layouts also depend on an enumeration taking 32 bits, as in the interface.
typedef enum WGPUSType { WGPUSType_ShaderSourceWGSL = 2 } WGPUSType;
typedef enum WGPUBackendType {
    // In the adapter options, Undefined leaves the choice of backend to the implementation.
    WGPUBackendType_Undefined = 0,
    WGPUBackendType_Null = 1,
    WGPUBackendType_Metal = 5,
    WGPUBackendType_Vulkan = 6
} WGPUBackendType;
typedef enum WGPUFeatureLevel { WGPUFeatureLevel_Core = 2 } WGPUFeatureLevel;
typedef enum WGPUPowerPreference { WGPUPowerPreference_HighPerformance = 2 } WGPUPowerPreference;
// With WaitAnyOnly a callback runs only inside wgpuInstanceWaitAny, on the waiting thread, so its
// user data may live on that thread's stack as long as the wait completes. AllowSpontaneous lets
// it run at any moment and on any thread, so whatever it touches must be ready for that.
typedef enum WGPUCallbackMode {
    WGPUCallbackMode_WaitAnyOnly = 1,
    WGPUCallbackMode_AllowProcessEvents = 2,
    WGPUCallbackMode_AllowSpontaneous = 3
} WGPUCallbackMode;
// Success is 1 in this and the other status enumerations, so a status variable that starts at 0
// reads as failure until a callback has stored a result in it.
typedef enum WGPURequestAdapterStatus {
    WGPURequestAdapterStatus_Success = 1
} WGPURequestAdapterStatus;
typedef enum WGPURequestDeviceStatus {
    WGPURequestDeviceStatus_Success = 1
} WGPURequestDeviceStatus;
// Says only that the wait itself worked and a future completed; whether the awaited operation
// succeeded is in the status its callback receives.
typedef enum WGPUWaitStatus { WGPUWaitStatus_Success = 1 } WGPUWaitStatus;
typedef enum WGPUStatus { WGPUStatus_Success = 1 } WGPUStatus;
// Tells the loss that follows from wgpuDeviceDestroy, which is expected at shutdown, from a loss
// during work.
typedef enum WGPUDeviceLostReason { WGPUDeviceLostReason_Destroyed = 2 } WGPUDeviceLostReason;
// Popping a scope can succeed and still deliver an error, so WGPUPopErrorScopeStatus_Success and
// NoError must both hold before the work counts as free of errors.
typedef enum WGPUErrorType { WGPUErrorType_NoError = 1 } WGPUErrorType;
// A scope catches one kind of error, so watching for two kinds takes two scopes. Scopes form a
// stack on the device: the last one pushed is popped first, and each push needs its own pop.
typedef enum WGPUErrorFilter {
    WGPUErrorFilter_Validation = 1,
    WGPUErrorFilter_OutOfMemory = 2,
    WGPUErrorFilter_Internal = 3
} WGPUErrorFilter;
typedef enum WGPUPopErrorScopeStatus {
    WGPUPopErrorScopeStatus_Success = 1
} WGPUPopErrorScopeStatus;
typedef enum WGPUMapAsyncStatus { WGPUMapAsyncStatus_Success = 1 } WGPUMapAsyncStatus;
// The type has to agree with the shader's declaration: Storage for read_write access,
// ReadOnlyStorage for read. The value 0 marks a binding as not used.
typedef enum WGPUBufferBindingType {
    WGPUBufferBindingType_Uniform = 2,
    WGPUBufferBindingType_Storage = 3,
    WGPUBufferBindingType_ReadOnlyStorage = 4
} WGPUBufferBindingType;

// A borrowed piece of text: {"abc", 3} and {"abc", WGPU_STRLEN} mean the same. A message handed to
// a callback need not end in a null character and is valid only until the callback returns, so
// print it by its length and copy it if it must last.
typedef struct WGPUStringView {
    const char* data;
    size_t length;
} WGPUStringView;

// The link by which extra records are attached to a descriptor. It stands first in such a record,
// so a pointer to the link is also a pointer to the record, and sType tells the implementation
// which record it is. A null `next` ends the chain.
typedef struct WGPUChainedStruct {
    const struct WGPUChainedStruct* next;
    WGPUSType sType;
} WGPUChainedStruct;

// A plain number rather than a handle: it is passed by value and has nothing to release.
typedef struct WGPUFuture {
    uint64_t id;
} WGPUFuture;

// The caller fills in `future` and the implementation sets `completed`. A wait returns once any of
// its futures is done, so with several of them each flag must be looked at.
typedef struct WGPUFutureWaitInfo {
    WGPUFuture future;
    WGPUBool completed;
} WGPUFutureWaitInfo;

typedef struct WGPUInstanceCapabilities {
    void* nextInChain;
    // Must be switched on when the instance is created, or wgpuInstanceWaitAny rejects any timeout
    // other than 0, and with it a wait without a time limit.
    WGPUBool timedWaitAnyEnable;
    size_t timedWaitAnyMaxCount;
} WGPUInstanceCapabilities;

typedef struct WGPUInstanceDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUInstanceCapabilities capabilities;
} WGPUInstanceDescriptor;

typedef struct WGPURequestAdapterOptions {
    const WGPUChainedStruct* nextInChain;
    WGPUFeatureLevel featureLevel;
    WGPUPowerPreference powerPreference;
    WGPUBool forceFallbackAdapter;
    WGPUBackendType backendType;
    // Null unless the adapter must be able to present to a given surface.
    WGPUSurface compatibleSurface;
} WGPURequestAdapterOptions;

// On success the receiver owns the adapter and has to release it; on failure `message` gives the
// reason. The two user data pointers come back exactly as they were passed in the info record.
typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                           WGPUStringView message, void* userdata1,
                                           void* userdata2);
// Passed by value, so the record itself may go out of scope after the call; what the user data
// pointers refer to must last until the callback has run.
typedef struct WGPURequestAdapterCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestAdapterCallback callback;
    void* userdata1;
    void* userdata2;
} WGPURequestAdapterCallbackInfo;

typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus status, WGPUDevice device,
                                          WGPUStringView message, void* userdata1, void* userdata2);
typedef struct WGPURequestDeviceCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestDeviceCallback callback;
    void* userdata1;
    void* userdata2;
} WGPURequestDeviceCallbackInfo;

// Receives a pointer to the device handle, not the handle itself. The handle behind it is null
// when the device was never created or its last reference is gone, so check it before use.
typedef void (*WGPUDeviceLostCallback)(const WGPUDevice* device, WGPUDeviceLostReason reason,
                                       WGPUStringView message, void* userdata1, void* userdata2);
typedef struct WGPUDeviceLostCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUDeviceLostCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUDeviceLostCallbackInfo;

// Gets only the errors that no open error scope catches; one raised between push_error_scopes and
// pop_error_scopes that matches their filters goes to the scope instead.
typedef void (*WGPUUncapturedErrorCallback)(const WGPUDevice* device, WGPUErrorType type,
                                            WGPUStringView message, void* userdata1,
                                            void* userdata2);
// There is no callback mode here: the callback may run at any time and on any thread while the
// device lives, so its user data must last as long as the device.
typedef struct WGPUUncapturedErrorCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUUncapturedErrorCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUUncapturedErrorCallbackInfo;

typedef void (*WGPUPopErrorScopeCallback)(WGPUPopErrorScopeStatus status, WGPUErrorType type,
                                          WGPUStringView message, void* userdata1, void* userdata2);
typedef struct WGPUPopErrorScopeCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUPopErrorScopeCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUPopErrorScopeCallbackInfo;

// After success the bytes can be read through wgpuBufferGetConstMappedRange until wgpuBufferUnmap,
// which invalidates that pointer; copy the data out before unmapping.
typedef void (*WGPUBufferMapCallback)(WGPUMapAsyncStatus status, WGPUStringView message,
                                      void* userdata1, void* userdata2);
typedef struct WGPUBufferMapCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUBufferMapCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUBufferMapCallbackInfo;

// The leading limits, through the last one the library reads; later
// revisions of the interface append fields, which `tail` leaves room for
// (the record only travels from the adapter back into the device request).
typedef struct WGPULimits {
    // Set this to null before the record is passed to be filled, since the implementation follows
    // it as a chain. The fields after it must keep their order and width even where the library
    // ignores them, because the implementation writes by position.
    void* nextInChain;
    uint32_t maxTextureDimension1D;
    uint32_t maxTextureDimension2D;
    uint32_t maxTextureDimension3D;
    uint32_t maxTextureArrayLayers;
    uint32_t maxBindGroups;
    uint32_t maxBindGroupsPlusVertexBuffers;
    uint32_t maxBindingsPerBindGroup;
    uint32_t maxDynamicUniformBuffersPerPipelineLayout;
    uint32_t maxDynamicStorageBuffersPerPipelineLayout;
    uint32_t maxSampledTexturesPerShaderStage;
    uint32_t maxSamplersPerShaderStage;
    uint32_t maxStorageBuffersPerShaderStage;
    uint32_t maxStorageTexturesPerShaderStage;
    uint32_t maxUniformBuffersPerShaderStage;
    uint64_t maxUniformBufferBindingSize;
    // Limits what one binding can cover, whereas maxBufferSize limits the whole buffer; a buffer
    // can be valid to create and still too large to bind in one piece.
    uint64_t maxStorageBufferBindingSize;
    uint32_t minUniformBufferOffsetAlignment;
    // A smaller value is the less strict one: binding offsets must be multiples of it. With 256,
    // an offset of 2048 is accepted and one of 128 is not.
    uint32_t minStorageBufferOffsetAlignment;
    uint32_t maxVertexBuffers;
    // With 8-byte pointers this field lies at byte 96: maxVertexBuffers ends at 92, and four bytes
    // of padding follow. Counting on from there, `tail` starts at byte 148 and adds 256 bytes.
    uint64_t maxBufferSize;
    uint32_t maxVertexAttributes;
    uint32_t maxVertexBufferArrayStride;
    uint32_t maxInterStageShaderVariables;
    uint32_t maxColorAttachments;
    uint32_t maxColorAttachmentBytesPerSample;
    uint32_t maxComputeWorkgroupStorageSize;
    // Limits the product of the three workgroup sizes, besides the limit on each. A scan workgroup
    // of kScanBlock = 512 elements, two per invocation, has 256 invocations, which is just
    // WebGPU's default limit.
    uint32_t maxComputeInvocationsPerWorkgroup;
    uint32_t maxComputeWorkgroupSizeX;
    uint32_t maxComputeWorkgroupSizeY;
    uint32_t maxComputeWorkgroupSizeZ;
    // Applies to each axis of a dispatch by itself. At the default of 65535, workgroups of 512
    // elements along one axis reach 33553920 elements; more need a second axis or another
    // dispatch.
    uint32_t maxComputeWorkgroupsPerDimension;
    uint32_t tail[64];
} WGPULimits;

typedef struct WGPUQueueDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUQueueDescriptor;

typedef struct WGPUDeviceDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t requiredFeatureCount;
    // An untyped pointer, as the feature enumeration is not declared here; it has the same size,
    // so the layout holds. It may be null when the count is 0.
    const void* requiredFeatures;
    // Null asks for WebGPU's default limits, even on an adapter that offers more. Higher limits
    // must be requested here and may not exceed the adapter's.
    const WGPULimits* requiredLimits;
    WGPUQueueDescriptor defaultQueue;
    WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
    WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
} WGPUDeviceDescriptor;

// The first fields of the adapter's description, up to its backend; the
// implementation may write more, which `tail` absorbs.
typedef struct WGPUAdapterInfo {
    // wgpuAdapterGetInfo allocates the strings of this record, and wgpuAdapterInfoFreeMembers
    // frees them. The latter takes the record by value, so the caller's views still hold their old
    // pointers afterwards and must not be read.
    void* nextInChain;
    WGPUStringView vendor;
    WGPUStringView architecture;
    WGPUStringView device;
    WGPUStringView description;
    WGPUBackendType backendType;
    uint32_t adapterType;
    uint32_t vendorID;
    uint32_t deviceID;
    uint32_t tail[16];
} WGPUAdapterInfo;

typedef struct WGPUBufferBindingLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUBufferBindingType type;
    WGPUBool hasDynamicOffset;
    // With 0 the size of the bound range is checked at each dispatch; another value moves the
    // check to the creation of the bind group.
    uint64_t minBindingSize;
} WGPUBufferBindingLayout;

// This record and the two texture records are embedded in WGPUBindGroupLayoutEntry by value, so
// they must be complete even for layouts of buffers alone. Plain 32-bit integers take the place of
// their enumerations.
typedef struct WGPUSamplerBindingLayout {
    const WGPUChainedStruct* nextInChain;
    uint32_t type;
} WGPUSamplerBindingLayout;

typedef struct WGPUTextureBindingLayout {
    const WGPUChainedStruct* nextInChain;
    uint32_t sampleType;
    uint32_t viewDimension;
    WGPUBool multisampled;
} WGPUTextureBindingLayout;

typedef struct WGPUStorageTextureBindingLayout {
    const WGPUChainedStruct* nextInChain;
    uint32_t access;
    uint32_t format;
    uint32_t viewDimension;
} WGPUStorageTextureBindingLayout;

// Describes one binding, so exactly one of the four embedded records is filled in; the others stay
// zero, which means not used.
typedef struct WGPUBindGroupLayoutEntry {
    const WGPUChainedStruct* nextInChain;
    uint32_t binding;
    WGPUShaderStage visibility;
    // Stays 0 for a binding that is not an array.
    uint32_t bindingArraySize;
    WGPUBufferBindingLayout buffer;
    WGPUSamplerBindingLayout sampler;
    WGPUTextureBindingLayout texture;
    WGPUStorageTextureBindingLayout storageTexture;
} WGPUBindGroupLayoutEntry;

// Like the other descriptors, it and the array it points to need to live only until the create
// call returns.
typedef struct WGPUBindGroupLayoutDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t entryCount;
    const WGPUBindGroupLayoutEntry* entries;
} WGPUBindGroupLayoutDescriptor;

typedef struct WGPUPipelineLayoutDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t bindGroupLayoutCount;
    // The position in this array is the group number in the shader, and also the index given to
    // wgpuComputePassEncoderSetBindGroup.
    const WGPUBindGroupLayout* bindGroupLayouts;
    uint32_t immediateSize;  // a later addition; 0 means none
} WGPUPipelineLayoutDescriptor;

// Carries the shader text. Its chain has sType WGPUShaderSourceWGSL's tag,
// WGPUSType_ShaderSourceWGSL, and the module descriptor's nextInChain points to that chain; the
// descriptor by itself holds no code.
typedef struct WGPUShaderSourceWGSL {
    WGPUChainedStruct chain;
    WGPUStringView code;
} WGPUShaderSourceWGSL;

typedef struct WGPUShaderModuleDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUShaderModuleDescriptor;

typedef struct WGPUComputeState {
    const WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    WGPUStringView entryPoint;
    size_t constantCount;
    const void* constants;
} WGPUComputeState;

typedef struct WGPUComputePipelineDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    // With null the implementation derives a layout from the shader, and bind groups made for a
    // derived layout do not fit other pipelines. An explicit layout lets pipelines share bind
    // groups.
    WGPUPipelineLayout layout;
    WGPUComputeState compute;
} WGPUComputePipelineDescriptor;

// Creation can return a handle even when it fails; the failure is then reported as a validation or
// out-of-memory error, so a null check alone does not show that the buffer is usable.
typedef struct WGPUBufferDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUBufferUsage usage;
    uint64_t size;
    WGPUBool mappedAtCreation;
} WGPUBufferDescriptor;

// Exactly one of buffer, sampler and textureView is set. `offset` and `size` are in bytes and
// count only for a buffer, where the offset must meet the device's alignment limit for the
// binding's type.
typedef struct WGPUBindGroupEntry {
    const WGPUChainedStruct* nextInChain;
    uint32_t binding;
    WGPUBuffer buffer;
    uint64_t offset;
    uint64_t size;
    WGPUSampler sampler;
    WGPUTextureView textureView;
} WGPUBindGroupEntry;

typedef struct WGPUBindGroupDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUBindGroupLayout layout;
    // Must equal the entry count of the layout, with one entry for each of its binding numbers.
    size_t entryCount;
    const WGPUBindGroupEntry* entries;
} WGPUBindGroupDescriptor;

typedef struct WGPUCommandEncoderDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUCommandEncoderDescriptor;

typedef struct WGPUCommandBufferDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
} WGPUCommandBufferDescriptor;

typedef struct WGPUComputePassDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    // Null when the pass records no timestamps.
    const void* timestampWrites;
} WGPUComputePassDescriptor;

}  // extern "C"

namespace zova::gpu {

// Every WebGPU function the library calls, resolved from the loaded library.
#define ZOVA_WGPU_FUNCTIONS(X)                                                                    \
    X(WGPUInstance, wgpuCreateInstance, (const WGPUInstanceDescriptor*))                          \
    X(WGPUFuture, wgpuInstanceRequestAdapter,                                                     \
      (WGPUInstance, const WGPURequestAdapterOptions*, WGPURequestAdapterCallbackInfo))           \
    X(WGPUWaitStatus, wgpuInstanceWaitAny, (WGPUInstance, size_t, WGPUFutureWaitInfo*, uint64_t)) \
    X(void, wgpuInstanceRelease, (WGPUInstance))                                                  \
    X(WGPUStatus, wgpuAdapterGetLimits, (WGPUAdapter, WGPULimits*))                               \
    X(WGPUStatus, wgpuAdapterGetInfo, (WGPUAdapter, WGPUAdapterInfo*))                            \
    X(void, wgpuAdapterInfoFreeMembers, (WGPUAdapterInfo))                                        \
    X(WGPUFuture, wgpuAdapterRequestDevice,                                                       \
      (WGPUAdapter, const WGPUDeviceDescriptor*, WGPURequestDeviceCallbackInfo))                  \
    X(void, wgpuAdapterRelease, (WGPUAdapter))                                                    \
    X(WGPUQueue, wgpuDeviceGetQueue, (WGPUDevice))                                                \
    X(WGPUStatus, wgpuDeviceGetLimits, (WGPUDevice, WGPULimits*))                                 \
    X(WGPUBindGroupLayout, wgpuDeviceCreateBindGroupLayout,                                       \
      (WGPUDevice, const WGPUBindGroupLayoutDescriptor*))                                         \
    X(WGPUPipelineLayout, wgpuDeviceCreatePipelineLayout,                                         \
      (WGPUDevice, const WGPUPipelineLayoutDescriptor*))                                          \
    X(WGPUShaderModule, wgpuDeviceCreateShaderModule,                                             \
      (WGPUDevice, const WGPUShaderModuleDescriptor*))                                            \
    X(WGPUComputePipeline, wgpuDeviceCreateComputePipeline,                                       \
      (WGPUDevice, const WGPUComputePipelineDescriptor*))                                         \
    X(WGPUBuffer, wgpuDeviceCreateBuffer, (WGPUDevice, const WGPUBufferDescriptor*))              \
    X(WGPUBindGroup, wgpuDeviceCreateBindGroup, (WGPUDevice, const WGPUBindGroupDescriptor*))     \
    X(WGPUCommandEncoder, wgpuDeviceCreateCommandEncoder,                                         \
      (WGPUDevice, const WGPUCommandEncoderDescriptor*))                                          \
    X(void, wgpuDevicePushErrorScope, (WGPUDevice, WGPUErrorFilter))                              \
    X(WGPUFuture, wgpuDevicePopErrorScope, (WGPUDevice, WGPUPopErrorScopeCallbackInfo))           \
    X(void, wgpuDeviceDestroy, (WGPUDevice))                                                      \
    X(void, wgpuDeviceRelease, (WGPUDevice))                                                      \
    X(uint64_t, wgpuBufferGetSize, (WGPUBuffer))                                                  \
    X(WGPUBufferUsage, wgpuBufferGetUsage, (WGPUBuffer))                                          \
    X(WGPUFuture, wgpuBufferMapAsync,                                                             \
      (WGPUBuffer, WGPUMapMode, size_t, size_t, WGPUBufferMapCallbackInfo))                       \
    X(const void*, wgpuBufferGetConstMappedRange, (WGPUBuffer, size_t, size_t))                   \
    X(void, wgpuBufferUnmap, (WGPUBuffer))                                                        \
    X(void, wgpuBufferDestroy, (WGPUBuffer))                                                      \
    X(void, wgpuBufferRelease, (WGPUBuffer))                                                      \
    X(void, wgpuBindGroupRelease, (WGPUBindGroup))                                                \
    X(void, wgpuBindGroupLayoutRelease, (WGPUBindGroupLayout))                                    \
    X(void, wgpuPipelineLayoutRelease, (WGPUPipelineLayout))                                      \
    X(void, wgpuShaderModuleRelease, (WGPUShaderModule))                                          \
    X(void, wgpuComputePipelineRelease, (WGPUComputePipeline))                                    \
    X(void, wgpuQueueWriteBuffer, (WGPUQueue, WGPUBuffer, uint64_t, const void*, size_t))         \
    X(void, wgpuQueueSubmit, (WGPUQueue, size_t, const WGPUCommandBuffer*))                       \
    X(void, wgpuQueueRelease, (WGPUQueue))                                                        \
    X(void, wgpuSurfaceRelease, (WGPUSurface))                                                    \
    X(WGPUComputePassEncoder, wgpuCommandEncoderBeginComputePass,                                 \
      (WGPUCommandEncoder, const WGPUComputePassDescriptor*))                                     \
    X(void, wgpuCommandEncoderCopyBufferToBuffer,                                                 \
      (WGPUCommandEncoder, WGPUBuffer, uint64_t, WGPUBuffer, uint64_t, uint64_t))                 \
    X(WGPUCommandBuffer, wgpuCommandEncoderFinish,                                                \
      (WGPUCommandEncoder, const WGPUCommandBufferDescriptor*))                                   \
    X(void, wgpuCommandEncoderRelease, (WGPUCommandEncoder))                                      \
    X(void, wgpuCommandBufferRelease, (WGPUCommandBuffer))                                        \
    X(void, wgpuComputePassEncoderSetPipeline, (WGPUComputePassEncoder, WGPUComputePipeline))     \
    X(void, wgpuComputePassEncoderSetBindGroup,                                                   \
      (WGPUComputePassEncoder, uint32_t, WGPUBindGroup, size_t, const uint32_t*))                 \
    X(void, wgpuComputePassEncoderDispatchWorkgroups,                                             \
      (WGPUComputePassEncoder, uint32_t, uint32_t, uint32_t))                                     \
    X(void, wgpuComputePassEncoderDispatchWorkgroupsIndirect,                                     \
      (WGPUComputePassEncoder, WGPUBuffer, uint64_t))                                             \
    X(void, wgpuComputePassEncoderEnd, (WGPUComputePassEncoder))                                  \
    X(void, wgpuComputePassEncoderRelease, (WGPUComputePassEncoder))

// Holds one function pointer for each entry of the list. load_api goes through the same list and
// looks each function up by its member name, so a new entry there is declared and resolved at
// once, but a library without that function then no longer loads.
struct Api {
// The entry X(void, wgpuQueueRelease, (WGPUQueue)) becomes the member void
// (*wgpuQueueRelease)(WGPUQueue) = nullptr; the parentheses around the parameters come from the
// list.
#define ZOVA_WGPU_MEMBER(ret, name, args) ret(*name) args = nullptr;
    ZOVA_WGPU_FUNCTIONS(ZOVA_WGPU_MEMBER)
#undef ZOVA_WGPU_MEMBER
};

// The functions of the loaded implementation; valid after a successful
// load_api() and until unload_api().
const Api& api();
// Loads the library set by zova_gpu_set_library_path (or the default name)
// and resolves every function; fails with ZOVA_ERROR_GPU and a log line.
ZOVAerror load_api();
// Sets every pointer back to null and does nothing when no library is loaded. A reference obtained
// from api() still names the same object, but calling through it crashes until the next
// load_api(), so release all WebGPU objects first.
void unload_api();

// Borrows the text without copying it, so it must outlive the view. Null becomes an empty string
// of length 0, because WGPU_STRLEN would declare null-terminated text behind the pointer.
inline WGPUStringView string_view(const char* text) {
    return WGPUStringView{text, text == nullptr ? 0 : WGPU_STRLEN};
}

}  // namespace zova::gpu
