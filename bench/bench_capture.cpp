// Capture-scale benchmarks on the 1024^3 scene of about a million filled
// voxels a frame: encoding with fast motion vectors, sequential decoding, and
// the decoder's memory next to the size of the frames it returns.
#include <benchmark/benchmark.h>
#include <zova/decoder.h>
#include <zova/encoder.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "capture_scene.hpp"

namespace {

const char* kPath = "/tmp/zova_bench_capture.zova";

// Resident bytes of this process now.
uint64_t resident_bytes() {
    unsigned long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu %lu", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return uint64_t{resident} * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Bytes a decoded frame holds itself: its map and its brick pool.
uint64_t frame_bytes(const ZOVAframe& f) {
    return uint64_t{f.width} * f.height * f.depth * sizeof(uint32_t) +
           uint64_t{f.bricksCap} * sizeof(ZOVAbrick);
}

// Frames are made outside the timing, one at a time: thirty of them would
// hold about a gigabyte.
void BM_CaptureEncode(benchmark::State& state) {
    ZOVAencodingParams p{};
    p.gopSize = 30;
    p.motionVectors = ZOVA_MOTION_VECTORS_FAST;
    p.vqRangeCutoff = 0.05f;
    p.vqMaxCentroids = 255;
    uint64_t voxels = 0;
    for (auto _ : state) {
        ZOVAencoder enc;
        if (zova_encoder_create(&enc, capture_scene::kVoxels, capture_scene::kVoxels,
                                capture_scene::kVoxels, 30.0f, p, ZOVAaudioParams{},
                                kPath) != ZOVA_SUCCESS) {
            state.SkipWithError("create failed");
            return;
        }
        voxels = 0;
        for (int t = 0; t < capture_scene::kFrames; t++) {
            state.PauseTiming();
            ZOVAframe f;
            capture_scene::make_frame(&f, t);
            voxels += zova_frame_get_num_voxels(&f);
            state.ResumeTiming();
            const ZOVAerror status = zova_encoder_encode_frame(&enc, &f);
            zova_frame_destroy(&f);
            if (status != ZOVA_SUCCESS) {
                zova_encoder_abort(&enc);
                state.SkipWithError("encoding failed");
                return;
            }
        }
        if (zova_encoder_finish(&enc) != ZOVA_SUCCESS)
            state.SkipWithError("finish failed");
    }
    const std::vector<uint8_t> file = bench_files::read_file(kPath);
    state.counters["frames_per_s"] = benchmark::Counter(
        double(state.iterations() * capture_scene::kFrames), benchmark::Counter::kIsRate);
    state.counters["voxels_per_frame"] = double(voxels) / capture_scene::kFrames;
    state.counters["bytes_per_frame"] = double(file.size()) / capture_scene::kFrames;
}
BENCHMARK(BM_CaptureEncode)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Sequential decode as a player does it, keeping only the previous frame.
// Memory is the resident growth over the file in memory, at its peak and
// between the third frame (when the player holds two frames and the freed one
// is cached) and the last, next to one decoded frame's size.
void BM_CaptureDecode(benchmark::State& state) {
    const std::vector<uint8_t> file = bench_files::read_file(kPath);
    if (file.empty()) {
        state.SkipWithError("no file: run BM_CaptureEncode first");
        return;
    }
    uint64_t peak = 0, steady = 0, afterLast = 0, frameSize = 0;
    for (auto _ : state) {
        const uint64_t before = resident_bytes();
        const bool ok = bench_files::read_in_order(file, [&](uint64_t k, const ZOVAframe& frame) {
            const uint64_t now = resident_bytes() - before;
            peak = now > peak ? now : peak;
            if (k == 2)
                steady = now;
            afterLast = now;
            frameSize = frame_bytes(frame);
        });
        if (!ok) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(
        double(state.iterations() * capture_scene::kFrames), benchmark::Counter::kIsRate);
    state.counters["frame_MB"] = double(frameSize) / 1e6;
    state.counters["peak_MB"] = double(peak) / 1e6;
    state.counters["peak_per_frame"] = frameSize ? double(peak) / double(frameSize) : 0.0;
    state.counters["growth_MB"] = (double(afterLast) - double(steady)) / 1e6;
}
BENCHMARK(BM_CaptureDecode)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
