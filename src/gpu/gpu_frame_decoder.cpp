// The GPU frame decoder for native players: decodes the frames of an open
// decoder on the GPU, with the checks of the CPU decoder, and reads frames
// back. Shader-side failures come back through status words that are read
// after every frame, so a damaged stream fails with the CPU decoder's
// message instead of yielding a wrong frame.
#include <zova/format.h>
#include <zova/gpu.h>

#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "container/decode_plan.hpp"
#include "container/decoder_messages.hpp"
#include "core/log.hpp"
#include "frame/occupancy_bitmap.hpp"
#include "gpu/gpu_decoder_state.hpp"
#include "gpu/gpu_frame_passes.hpp"
#include "gpu/gpu_status_failures.hpp"
#include "gpu/gpu_sync.hpp"
#include "gpu/rc_stream.hpp"
#include "gpu/webgpu_api.hpp"

namespace {

using zova::fail;
using zova::gpu::api;
using zova::gpu::FrameJob;
using zova::gpu::GpuFrame;
using Clock = std::chrono::steady_clock;

// Turns brick counts into bytes for buffer sizes, copies and the binding limit.
constexpr uint64_t kBrickBytes = sizeof(ZOVAbrick);

// Measures with the steady clock, so changes to the system time cannot distort the result.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Creates the three buffers of one frame and writes its map size once, since the size stays the
// same for all frames of a decoder. On failure the buffers already made stay in `frame` for
// destroy_state.
ZOVAerror create_frame(const ZOVAgpuDecoderState& s, GpuFrame* frame) {
    const WGPUBufferUsage storage =
        WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
    // The 16 bytes hold the four words of `info` written below: the three sizes and a zero.
    ZOVA_TRY(zova_gpu_buffer_create(16, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
                                    "ZOVA GPU Frame Info", &frame->info));
    // One word more than the map has cells, for the status word of the reconstruction: a map of 2
    // x 2 x 2 bricks has 8 cells and takes 36 bytes.
    ZOVA_TRY(
        zova_gpu_buffer_create(4 * (s.mapLen + 1), storage, "ZOVA GPU Frame Map", &frame->map));
    // Starts with room for one brick, so that even a frame without bricks has a buffer to bind.
    ZOVA_TRY(zova_gpu_buffer_create(kBrickBytes, storage, "ZOVA GPU Frame Bricks", &frame->bricks));
    const uint32_t info[4] = {s.size[0], s.size[1], s.size[2], 0};
    api().wgpuQueueWriteBuffer(g_zovaGPU.queue, frame->info, 0, info, sizeof(info));
    return ZOVA_SUCCESS;
}

// Creates both frames and the scratch buffers, and returns at the first failure. The buffers not
// reached stay null, which destroy_state accepts.
ZOVAerror create_buffers(ZOVAgpuDecoderState& s) {
    for (GpuFrame& frame : s.frames)
        ZOVA_TRY(create_frame(s, &frame));
    const WGPUBufferUsage storage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
    // WebGPU allows MapRead only together with CopyDst, so results are copied into these buffers
    // and are not mapped where the shaders wrote them.
    const WGPUBufferUsage readBack = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    ZOVA_TRY(zova_gpu_buffer_create(32, storage, "ZOVA GPU Brick Handles", &s.handles));
    // The Indirect usage lets dispatch sizes be read from this buffer, and CopySrc lets words of
    // it be copied out.
    ZOVA_TRY(zova_gpu_buffer_create(64,
                                    storage | WGPUBufferUsage_Indirect | WGPUBufferUsage_CopySrc,
                                    "ZOVA GPU Sorted Bricks", &s.sorted));
    ZOVA_TRY(zova_gpu_buffer_create(2048, storage, "ZOVA GPU Scan Output", &s.scanOut));
    ZOVA_TRY(zova_gpu_buffer_create(2048, storage, "ZOVA GPU Scan Sums", &s.scanSums));
    ZOVA_TRY(zova_gpu_buffer_create(2048, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
                                    "ZOVA GPU Scan Params", &s.params));
    ZOVA_TRY(zova_gpu_buffer_create(4 * zova::gpu::kStatusWords, readBack, "ZOVA GPU Status",
                                    &s.status));
    ZOVA_TRY(zova_gpu_buffer_create(2048, readBack, "ZOVA GPU Frame Read-back", &s.readBack));
    return ZOVA_SUCCESS;
}

// Frees a complete or partly built state. Buffers that were never created are null and are
// skipped, so the create function can use it after a failure at any buffer.
void destroy_state(ZOVAgpuDecoderState* s) {
    zova_gpu_rc_decode_instance_destroy(&s->rc);
    for (GpuFrame& frame : s->frames) {
        zova_gpu_buffer_destroy(&frame.info);
        zova_gpu_buffer_destroy(&frame.map);
        zova_gpu_buffer_destroy(&frame.bricks);
    }
    for (WGPUBuffer* b :
         {&s->handles, &s->sorted, &s->scanOut, &s->scanSums, &s->params, &s->status, &s->readBack})
        zova_gpu_buffer_destroy(b);
    delete s;
}

// The checks the CPU decoder makes before it decodes bricks, with its
// messages, plus the limits of the device.
ZOVAerror check_frame(const ZOVAgpuDecoderState& s, const FrameJob& job) {
    // Compares the payload length with the map size and the brick count, so a stream whose sizes
    // do not fit together is refused before any reconstruction is recorded.
    if (const zova::Failure* refused =
            zova::payload_size_refusal(job.payloadBytes, s.mapLen, job.numBricks,
                                       zova::kMinBrickEncoding, zova::kVideoFailures))
        return fail(*refused);
    // A frame without bricks still counts as one, because its brick buffer has at least one slot.
    const uint64_t slots = job.numBricks > 0 ? job.numBricks : 1;
    // Both the bricks and the payload, with one extra word, must fit in one storage binding. With
    // a limit of 1000 bytes, 249 payload words pass (4 * 249 + 4 = 1000) and 250 do not.
    if (kBrickBytes * slots > s.maxBinding || 4 * job.payloadWords + 4 > s.maxBinding) {
        zova::log_errorf(
            "frame of %u bricks is too large for GPU decoding: at most %llu bricks fit "
            "one GPU binding; decode it on the CPU",
            job.numBricks, static_cast<unsigned long long>(s.maxBinding / kBrickBytes));
        return ZOVA_ERROR_GPU;
    }
    return ZOVA_SUCCESS;
}

// Turns the status words of a decoded frame into the CPU decoder's failure,
// in the CPU decoder's order: the range decoding, the map, the handles'
// codecs, then the data's length and the bricks.
ZOVAerror check_status(const uint32_t* words, const FrameJob& job) {
    // The range decoder comes first, because the later words mean nothing when its output is
    // wrong.
    ZOVA_TRY(zova::gpu::report_status(zova::gpu::kRcStatusFailures, words[zova::gpu::kRcStatus]));
    const uint32_t map = words[zova::gpu::kMapStatus];
    // Predictive bricks in a frame that is not predictive are an error, but a brick count failure
    // in the map takes precedence. With a map status of 0 and 3 predictive bricks, an intra frame
    // fails here, while a P-frame goes on to the map status below.
    if (map != ZOVA_GPU_MAP_STATUS_BRICK_COUNT && !job.predictive &&
        words[zova::gpu::kNumPredictive] != 0)
        return fail(zova::kPredictiveInIntra);
    return zova::gpu::report_status(zova::gpu::kMapStatusFailures, map);
}

// Decodes one frame whose reference, if it needs one, is the current frame.
ZOVAerror decode_one(ZOVAgpuDecoder* decoder, uint64_t frameIdx) {
    // Prepares the stream on the CPU, records range decoding and reconstruction into one command
    // encoder, submits it and waits for the status words. The result goes into the frame that is
    // not current and becomes current only after all checks, so a failed decode leaves the
    // reference intact.
    ZOVAgpuDecoderState& s = *decoder->state;
    const Clock::time_point start = Clock::now();
    // The reference lives on the GPU; the common layer only needs to know
    // that the caller has it.
    ZOVAframe placeholder{};
    // For frame 0 the index wraps around, but `haveReference` is then false and the dependency is
    // announced as absent.
    const ZOVAframeRef dependency{frameIdx - 1, &placeholder};
    const bool haveReference = s.current >= 0 && frameIdx > 0 &&
                               s.frames[s.current].frameIdx == static_cast<int64_t>(frameIdx - 1);
    uint64_t encodedLen = 0;
    const uint8_t* encoded = nullptr;
    uint32_t numBricks = 0;
    ZOVAframe* lastFrame = nullptr;
    if (const ZOVAerror status = zova_decoder_common_prepare_decode(
            &decoder->source->common, frameIdx, haveReference ? 1 : 0, &dependency, &encodedLen,
            &encoded, &numBricks, &lastFrame))
        return fail(status, zova::kPrepareFailed);

    const uint64_t payloadBytes = zova::gpu::rc_stream_decoded_length(encoded, encodedLen);
    // A non-null lastFrame marks a P-frame; its contents are not used here. The payload length is
    // rounded up to whole words, so 5 bytes take 2 words.
    const FrameJob job{frameIdx, lastFrame != nullptr, numBricks, payloadBytes,
                       (payloadBytes + 3) / 4};

    std::vector<WGPUBindGroup> bindGroups;
    WGPUCommandEncoder encoder = api().wgpuDeviceCreateCommandEncoder(g_zovaGPU.device, nullptr);
    if (encoder == nullptr)
        return fail(ZOVA_ERROR_GPU, "failed to create GPU command encoder");
    // Alternates between the two frames: the first decode goes to 0, and after that a current
    // frame of 0 gives 1 and 1 gives 0. Source and target therefore never coincide.
    const int target = s.current < 0 ? 0 : 1 - s.current;
    uint64_t decodedSize = 0;
    // From here on no path returns until the scopes are popped below. Errors are kept in `status`
    // so that the encoder and the bind groups are released too.
    zova::gpu::push_error_scopes();
    const uint64_t streamLen = zova::gpu::rc_stream_length_bound(encoded, encodedLen);
    ZOVAerror status = zova_gpu_rc_decode(encoder, streamLen, encoded, &s.rc, &decodedSize);
    if (status != ZOVA_SUCCESS) {
        zova::log_error(zova::kRangeDecodeFailed);
    } else {
        // Checked after range decoding is recorded but before anything is submitted, so a refused
        // frame costs no GPU work.
        status = check_frame(s, job);
    }
    if (status == ZOVA_SUCCESS)
        status = zova::gpu::record_reconstruction(s, job, target, encoder, bindGroups);
    if (status == ZOVA_SUCCESS) {
        status = zova::gpu::submit(encoder);
    } else {
        // An encoder that is not submitted has to be released here.
        api().wgpuCommandEncoderRelease(encoder);
    }
    // The submitted commands keep the bind groups they use alive, so these references can be
    // dropped without waiting for the GPU.
    for (WGPUBindGroup group : bindGroups)
        api().wgpuBindGroupRelease(group);
    const ZOVAerror scoped = zova::gpu::pop_error_scopes("GPU frame decoding");
    // The target may now be partly overwritten, so it holds no known frame until the status words
    // have been checked.
    s.frames[target].frameIdx = -1;
    ZOVA_TRY(status);
    ZOVA_TRY(scoped);
    s.times.prepare = seconds_since(start);

    const Clock::time_point submitted = Clock::now();
    uint32_t words[zova::gpu::kStatusWords] = {};
    // Waits until the status buffer can be mapped, which is after the submitted work that writes
    // to it has finished. The time taken is therefore counted as GPU time.
    ZOVA_TRY(zova::gpu::read_mapped(s.status, sizeof(words), words));
    s.times.gpu = seconds_since(submitted);
    const Clock::time_point checked = Clock::now();
    status = check_status(words, job);
    s.times.status = seconds_since(checked);
    ZOVA_TRY(status);
    // Only now is the frame marked as decoded and made current, which makes it the reference for
    // the next one.
    s.frames[target].frameIdx = static_cast<int64_t>(frameIdx);
    s.current = target;
    return ZOVA_SUCCESS;
}

}  // namespace

extern "C" {

// Sets up a decoder for the map size of `source`. The pointer is kept but not owned: `source` must
// stay alive while frames are decoded, and destroying this decoder does not close it.
ZOVAerror zova_gpu_decoder_create(ZOVAgpuDecoder* decoder, ZOVAdecoder* source) {
    // Cleared first, so that the decoder can be passed to the destroy function even when creation
    // fails.
    std::memset(decoder, 0, sizeof(*decoder));
    if (!g_zovaGPU.initialized)
        return fail(ZOVA_ERROR_GPU, "the GPU context is not initialised");
    auto* s = new (std::nothrow) ZOVAgpuDecoderState;
    if (s == nullptr)
        return fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate GPU decoder");
    const ZOVAdecoderCommon& c = source->common;
    s->size[0] = static_cast<uint32_t>(c.width / ZOVA_BRICK_SIZE);
    s->size[1] = static_cast<uint32_t>(c.height / ZOVA_BRICK_SIZE);
    s->size[2] = static_cast<uint32_t>(c.depth / ZOVA_BRICK_SIZE);
    s->mapLen = uint64_t{s->size[0]} * s->size[1] * s->size[2];
    s->bitmapWords = zova::bitmap_words(s->mapLen);
    WGPULimits limits{};
    api().wgpuDeviceGetLimits(g_zovaGPU.device, &limits);
    s->maxBinding = limits.maxStorageBufferBindingSize;
    s->maxWorkgroups = limits.maxComputeWorkgroupsPerDimension;
    // The map is bound as a whole, status word included, so it must fit one binding. This is
    // tested before any buffer exists, which is why a plain delete is enough here.
    if (4 * (s->mapLen + 1) > s->maxBinding || s->mapLen >= UINT32_MAX / 2) {
        delete s;
        return fail(ZOVA_ERROR_GPU,
                    "frame map is too large for GPU decoding; decode the file on the CPU");
    }
    ZOVAerror status = zova_gpu_rc_decode_instance_create(&s->rc);
    if (status == ZOVA_SUCCESS)
        status = create_buffers(*s);
    // Some buffers may exist by now, so the state is taken down with destroy_state.
    if (status != ZOVA_SUCCESS) {
        destroy_state(s);
        return fail(status, "failed to create GPU decoder");
    }
    decoder->source = source;
    decoder->state = s;
    return ZOVA_SUCCESS;
}

// Clearing the record afterwards makes a second call harmless, since the state is then null.
void zova_gpu_decoder_destroy(ZOVAgpuDecoder* decoder) {
    if (decoder->state != nullptr)
        destroy_state(decoder->state);
    std::memset(decoder, 0, sizeof(*decoder));
}

// Decodes the requested frame and the ones it depends on that the GPU does not already hold.
// Frames are decoded in rising order, so each finds its predecessor as the current frame. The
// first failure ends the call, and the last good frame stays current.
ZOVAerror zova_gpu_decoder_decode_frame(ZOVAgpuDecoder* decoder, uint64_t frameIdx) {
    if (!g_zovaGPU.initialized)
        return fail(ZOVA_ERROR_GPU, "the GPU context is not initialised (or its device was lost)");
    ZOVAdecoderCommon* common = &decoder->source->common;
    if (frameIdx >= common->frameCount)
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS, "frame index out of range");
    const ZOVAgpuDecoderState& s = *decoder->state;
    // The frame still held on the GPU, or -1 for none, lets playback in order continue from it
    // instead of starting again at the I-frame.
    const int64_t held = s.current >= 0 ? s.frames[s.current].frameIdx : -1;
    // A frame of unknown type, or a P-frame with no I-frame before it, fails
    // where it is decoded, with the decoder's message.
    const int64_t iFrame = zova_decoder_common_get_prev_i_frame_idx(common, frameIdx);
    for (uint64_t k = zova::first_frame_to_decode(iFrame, frameIdx, held); k <= frameIdx; k++)
        ZOVA_TRY(decode_one(decoder, k));
    return ZOVA_SUCCESS;
}

// Copies the current frame from the GPU into a new CPU frame that the caller must destroy. The map
// and the bricks travel in one buffer, the map first, so one wait is enough.
ZOVAerror zova_gpu_decoder_read_frame(ZOVAgpuDecoder* decoder, ZOVAframe* outFrame) {
    std::memset(outFrame, 0, sizeof(*outFrame));
    ZOVAgpuDecoderState& s = *decoder->state;
    if (s.current < 0)
        return fail(ZOVA_ERROR_RUNTIME, "no frame has been decoded on the GPU");
    const GpuFrame& frame = s.frames[s.current];
    // Leaves out the status word behind the map cells, which is not part of the frame.
    const uint64_t mapBytes = 4 * s.mapLen;
    const uint64_t brickBytes = kBrickBytes * frame.numBricks;
    // The read-back buffer is kept between calls and grows only when a frame needs more room than
    // any before.
    ZOVA_TRY(zova_gpu_buffer_grow(&s.readBack, mapBytes + brickBytes, "ZOVA GPU Frame Read-back"));
    WGPUCommandEncoder encoder = api().wgpuDeviceCreateCommandEncoder(g_zovaGPU.device, nullptr);
    if (encoder == nullptr)
        return fail(ZOVA_ERROR_GPU, "failed to create GPU command encoder");
    api().wgpuCommandEncoderCopyBufferToBuffer(encoder, frame.map, 0, s.readBack, 0, mapBytes);
    if (brickBytes > 0)
        api().wgpuCommandEncoderCopyBufferToBuffer(encoder, frame.bricks, 0, s.readBack, mapBytes,
                                                   brickBytes);
    ZOVA_TRY(zova::gpu::submit(encoder));
    // `outFrame` owns memory from here on, so a failed read below has to destroy it before
    // returning.
    ZOVA_TRY(zova_frame_create_preallocated(outFrame, s.size[0], s.size[1], s.size[2],
                                            frame.numBricks, 0));
    std::vector<uint8_t> bytes(mapBytes + brickBytes);
    const ZOVAerror status = zova::gpu::read_mapped(s.readBack, bytes.size(), bytes.data());
    if (status != ZOVA_SUCCESS) {
        zova_frame_destroy(outFrame);
        return status;
    }
    // The offsets repeat those of the GPU copies: the map at 0 and the bricks at mapBytes. A frame
    // without bricks skips both the copy and this second part.
    std::memcpy(outFrame->map, bytes.data(), mapBytes);
    if (brickBytes > 0)
        std::memcpy(outFrame->bricks, bytes.data() + mapBytes, brickBytes);
    return ZOVA_SUCCESS;
}

// Gives the times of the latest decode_one, not a sum over the frames of a call. A decode that
// fails early leaves older values in the parts it did not reach.
void zova_gpu_decoder_get_times(const ZOVAgpuDecoder* decoder, ZOVAgpuDecodeTimes* out) {
    *out = decoder->state->times;
}

}  // extern "C"
