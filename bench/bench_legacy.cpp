// Sequential decoding of the benchmark scene stored as a version 1.0 file
// (made by the test-only writer from the 1.1 file, brick for brick) against
// decoding the same content as the 1.1 file, as a player does: from frame 0,
// each frame against the previous.
#include <benchmark/benchmark.h>
#include <zova/decoder.h>
#include <zova/encoder.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/legacy_writer.hpp"
#include "video_scene.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path) {
    Bytes bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            bytes.clear();
        std::fclose(f);
    }
    return bytes;
}

// The scene as a 1.1 file (fast motion search, GOP 30), encoded once.
const Bytes& current_file() {
    static const Bytes file = [] {
        const std::string path = "/tmp/zova_bench_legacy_scene.zova";
        ZOVAencodingParams p{};
        p.gopSize = 30;
        p.motionVectors = ZOVA_MOTION_VECTORS_FAST;
        p.vqRangeCutoff = 0.05f;
        p.vqMaxCentroids = 255;
        ZOVAencoder enc;
        if (zova_encoder_create(&enc, bench_scene::kVoxels, bench_scene::kVoxels,
                                bench_scene::kVoxels, 30.0f, p, ZOVAaudioParams{},
                                path.c_str()) != ZOVA_SUCCESS)
            return Bytes{};
        for (int t = 0; t < bench_scene::kFrames; t++) {
            ZOVAframe f;
            bench_scene::make_frame(&f, t);
            const ZOVAerror status = zova_encoder_encode_frame(&enc, &f);
            zova_frame_destroy(&f);
            if (status != ZOVA_SUCCESS) {
                zova_encoder_abort(&enc);
                return Bytes{};
            }
        }
        return zova_encoder_finish(&enc) == ZOVA_SUCCESS ? read_file(path) : Bytes{};
    }();
    return file;
}

// The same content as a version 1.0 file with the given brick group size.
const Bytes& legacy_file(uint32_t groupSize) {
    static std::map<uint32_t, Bytes> files;
    auto it = files.find(groupSize);
    if (it == files.end())
        it = files.emplace(groupSize, zova_legacy::downgrade(current_file(), groupSize)).first;
    return it->second;
}

void count_frames(benchmark::State& state, uint64_t bytes) {
    state.counters["frames_per_s"] = benchmark::Counter(
        double(state.iterations() * bench_scene::kFrames), benchmark::Counter::kIsRate);
    state.counters["file_MB"] = double(bytes) / 1e6;
}

void BM_DecodeCurrent(benchmark::State& state) {
    const Bytes& file = current_file();
    for (auto _ : state) {
        ZOVAdecoder dec;
        if (zova_decoder_create_from_mem(&dec, file.size(), file.data()) != ZOVA_SUCCESS) {
            state.SkipWithError("open failed");
            return;
        }
        ZOVAframe previous{};
        for (uint64_t k = 0; k < dec.common.frameCount; k++) {
            ZOVAframe frame;
            const ZOVAframeRef ref{k - 1, &previous};
            if (zova_decoder_decode_frame(&dec, k, k > 0, &ref, &frame) != ZOVA_SUCCESS) {
                state.SkipWithError("decode failed");
                break;
            }
            zova_frame_destroy(&previous);
            previous = frame;
        }
        zova_frame_destroy(&previous);
        zova_decoder_destroy(&dec);
    }
    count_frames(state, file.size());
}
// CPU time counts every thread of the process, so that the figures hold on a
// busy machine too: frames per CPU second, halved, is the rate of two free cores.
BENCHMARK(BM_DecodeCurrent)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_DecodeLegacy(benchmark::State& state) {
    const Bytes& file = legacy_file(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        ZOVAdecoderLegacy dec;
        if (zova_decoder_legacy_create_from_mem(&dec, file.size(), file.data()) != ZOVA_SUCCESS) {
            state.SkipWithError("open failed");
            return;
        }
        ZOVAframe previous{};
        for (uint64_t k = 0; k < dec.common.frameCount; k++) {
            ZOVAframe frame;
            const ZOVAframeRef ref{k - 1, &previous};
            if (zova_decoder_legacy_decode_frame(&dec, k, k > 0, &ref, &frame) != ZOVA_SUCCESS) {
                state.SkipWithError("decode failed");
                break;
            }
            zova_frame_destroy(&previous);
            previous = frame;
        }
        zova_frame_destroy(&previous);
        zova_decoder_legacy_destroy(&dec);
    }
    count_frames(state, file.size());
}
BENCHMARK(BM_DecodeLegacy)
    ->ArgName("max_bricks_per_group")
    ->Arg(0)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
