// GPU decoding of the benchmark scene against the CPU decoder, from one run
// of each: whole frames (with the host, GPU and status stages), read-back,
// and range decoding alone. On lavapipe the GPU shares the CPU's cores, so
// the figures are a baseline for real GPUs, not a contest.
#include <benchmark/benchmark.h>
#include <zova/decoder.h>
#include <zova/encoder.h>
#include <zova/gpu.h>
#include <zova/range_coder.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "gpu/gpu_sync.hpp"
#include "gpu/webgpu_api.hpp"
#include "scene_file.hpp"

#ifndef ZOVA_WEBGPU_LIBRARY
// gpu_up() indexes this macro with [0], so a definition given by the build must be a string
// literal too.
#define ZOVA_WEBGPU_LIBRARY ""
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The scene encoded with fast motion search, as bench_video encodes it.
const std::vector<uint8_t>& scene_file() {
    // Encoded and read back on the first call only, so both benchmarks work on the same bytes and
    // the encoding stays outside their timed loops. A failure is kept as well: it leaves an empty
    // vector, which the callers test for before creating a decoder.
    static const std::vector<uint8_t> file = [] {
        const std::string path = "/tmp/zova_bench_gpu_scene.zova";
        return bench_scene::encode_file(ZOVA_MOTION_VECTORS_FAST, path)
                   ? bench_files::read_file(path)
                   : std::vector<uint8_t>{};
    }();
    return file;
}

bool gpu_up() {
    // The first caller's result is kept for the whole process, so a failed start is not tried
    // again by the second benchmark.
    static const bool up = [] {
        zova_gpu_set_library_path(ZOVA_WEBGPU_LIBRARY[0] != '\0' ? ZOVA_WEBGPU_LIBRARY : nullptr);
        return zova_gpu_init(nullptr, nullptr) == ZOVA_SUCCESS;
    }();
    return up;
}

// The time includes opening and closing the reader as well as decoding the frames, whereas the GPU
// decoder is created before its clock starts.
double cpu_decode_seconds(const std::vector<uint8_t>& file) {
    const Clock::time_point start = Clock::now();
    bench_files::decode_file(file);
    return seconds_since(start);
}

// Whole frames: every frame on the CPU, then on the GPU with its stages.
void BM_GpuDecodeScene(benchmark::State& state) {
    const std::vector<uint8_t>& file = scene_file();
    if (!gpu_up()) {
        state.SkipWithError("no WebGPU adapter (run scripts/install-deps.sh)");
        return;
    }
    ZOVAdecoder dec;
    ZOVAgpuDecoder gpu;
    // The empty test comes first, so the decoder is never created from an empty buffer. The vector
    // is static and therefore outlives dec.
    if (file.empty() ||
        zova_decoder_create_from_mem(&dec, file.size(), file.data()) != ZOVA_SUCCESS)
        return state.SkipWithError("scene did not encode");
    if (zova_gpu_decoder_create(&gpu, &dec) != ZOVA_SUCCESS) {
        zova_decoder_destroy(&dec);
        return state.SkipWithError("GPU decoder failed");
    }
    const uint64_t frames = dec.common.frameCount;
    double cpuSeconds = 0, gpuSeconds = 0, readSeconds = 0;
    ZOVAgpuDecodeTimes stages{};
    // Each pass overwrites the figures instead of adding to them, so the counters below describe a
    // single pass over the scene.
    for (auto _ : state) {
        cpuSeconds = cpu_decode_seconds(file);
        stages = {};
        const Clock::time_point start = Clock::now();
        for (uint64_t k = 0; k < frames; k++) {
            if (zova_gpu_decoder_decode_frame(&gpu, k) != ZOVA_SUCCESS)
                return state.SkipWithError("GPU decoding failed");
            // Stage times are fetched after every frame and summed here, then divided by the frame
            // count for the counters.
            ZOVAgpuDecodeTimes t;
            zova_gpu_decoder_get_times(&gpu, &t);
            stages.prepare += t.prepare;
            stages.gpu += t.gpu;
            stages.status += t.status;
        }
        gpuSeconds = seconds_since(start);
        ZOVAframe frame;
        const Clock::time_point read = Clock::now();
        // Reads back the last decoded frame five times and takes the mean, freeing each copy
        // within the timed span: 20 ms in total gives 4 ms per frame.
        for (int r = 0; r < 5; r++) {
            zova_gpu_decoder_read_frame(&gpu, &frame);
            zova_frame_destroy(&frame);
        }
        readSeconds = seconds_since(read) / 5;
    }
    state.counters["cpu_fps"] = frames / cpuSeconds;
    state.counters["gpu_fps"] = frames / gpuSeconds;
    // CPU time divided by GPU time, so a value above 1 means the GPU is faster: 2 s against 0.5 s
    // gives 4.
    state.counters["gpu_over_cpu"] = cpuSeconds / gpuSeconds;
    state.counters["host_ms_per_frame"] = 1e3 * stages.prepare / frames;
    state.counters["gpu_ms_per_frame"] = 1e3 * stages.gpu / frames;
    state.counters["status_ms_per_frame"] = 1e3 * stages.status / frames;
    state.counters["read_back_ms_per_frame"] = 1e3 * readSeconds;
    // Destroyed in reverse order of creation, because the GPU decoder was built on dec.
    zova_gpu_decoder_destroy(&gpu);
    zova_decoder_destroy(&dec);
}
// Real time is reported because CPU time would miss the time this thread spends waiting for the
// GPU.
BENCHMARK(BM_GpuDecodeScene)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Range decoding alone: each frame's stream on the CPU and on the GPU (with
// the wait for its result).
void BM_GpuRangeDecodeScene(benchmark::State& state) {
    const std::vector<uint8_t>& file = scene_file();
    if (!gpu_up()) {
        state.SkipWithError("no WebGPU adapter (run scripts/install-deps.sh)");
        return;
    }
    ZOVAdecoder dec;
    if (file.empty() ||
        zova_decoder_create_from_mem(&dec, file.size(), file.data()) != ZOVA_SUCCESS)
        return state.SkipWithError("scene did not encode");
    ZOVAgpuRcDecodeInstance rc;
    zova_gpu_rc_decode_instance_create(&rc);
    // WebGPU lets a MapRead buffer have CopyDst as its only other usage, so shader output cannot
    // land here directly and has to be copied in.
    WGPUBuffer status = nullptr;
    zova_gpu_buffer_create(4, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, "bench status",
                           &status);
    const uint64_t frames = dec.common.frameCount;
    double cpuSeconds = 0, gpuSeconds = 0;
    ZOVAframe placeholder{};
    for (auto _ : state) {
        for (uint64_t k = 0; k < frames; k++) {
            // Names the previous frame as the reference but supplies an empty one, since no bricks
            // are decoded here and only the encoded stream is wanted. At frame 0 the unsigned
            // index wraps to the largest uint64_t value.
            const ZOVAframeRef ref{k - 1, &placeholder};
            uint64_t len;
            const uint8_t* encoded;
            uint32_t bricks;
            ZOVAframe* last;
            // Runs before either clock starts; both decoders then get the same len and encoded.
            zova_decoder_common_prepare_decode(&dec.common, k, 1, &ref, &len, &encoded, &bricks,
                                               &last);
            ZOVAbufferWriter out;
            zova_buffer_writer_create(&out, 0);
            Clock::time_point start = Clock::now();
            zova_rc_decode(len, encoded, &out);
            cpuSeconds += seconds_since(start);
            zova_buffer_writer_destroy(&out);

            // The GPU figure covers recording, submission and the wait, not just the shader's run
            // time.
            start = Clock::now();
            WGPUCommandEncoder encoder =
                zova::gpu::api().wgpuDeviceCreateCommandEncoder(g_zovaGPU.device, nullptr);
            uint64_t decoded = 0;
            zova_gpu_rc_decode(encoder, len, encoded, &rc, &decoded);
            // Recorded in the same encoder after the decode, so it copies four bytes of that
            // decode's output, starting at byte offset decoded. Their value goes unused; reading
            // them back is what makes the clock wait for the GPU to finish.
            zova::gpu::api().wgpuCommandEncoderCopyBufferToBuffer(encoder, rc.outputBuffer, decoded,
                                                                  status, 0, 4);
            zova::gpu::submit(encoder);
            uint32_t word = 0;
            zova::gpu::read_mapped(status, 4, &word);
            gpuSeconds += seconds_since(start);
        }
    }
    // Both sums run over all frames of the single iteration set below, so dividing by frames gives
    // a true mean: 0.3 s over 60 frames is 5 ms. More iterations would inflate both figures,
    // though not their ratio.
    state.counters["cpu_ms_per_frame"] = 1e3 * cpuSeconds / frames;
    state.counters["gpu_ms_per_frame"] = 1e3 * gpuSeconds / frames;
    state.counters["gpu_over_cpu"] = cpuSeconds / gpuSeconds;
    zova_gpu_buffer_destroy(&status);
    zova_gpu_rc_decode_instance_destroy(&rc);
    zova_decoder_destroy(&dec);
}
BENCHMARK(BM_GpuRangeDecodeScene)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

// Stays outside the unnamed namespace because it defines main, which needs external linkage.
BENCHMARK_MAIN();
