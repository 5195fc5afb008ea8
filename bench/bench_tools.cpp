// File tools on the benchmark scene: transcode against the decode plus encode
// it chains (the tool should add next to nothing), upgrade of the scene's
// version 1.0 file, resample to half size, and split.
#include <benchmark/benchmark.h>
#include <zova/encoder.h>
#include <zova/tools.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "scene_file.hpp"
#include "support/legacy_writer.hpp"

namespace {

const std::string& input_path() {
    static const std::string path = [] {
        const std::string p = "/tmp/zova_bench_tools_scene.zova";
        return bench_scene::encode_file(ZOVA_MOTION_VECTORS_FAST, p) ? p : std::string();
    }();
    return path;
}

const char kOutput[] = "/tmp/zova_bench_tools_out.zova";

// The same scene as a version 1.0 file, brick for brick (the test-only writer),
// with the given brick group size (0: one group per frame).
std::string legacy_path(uint32_t bricksPerGroup) {
    static std::map<uint32_t, std::string> paths;
    if (const auto it = paths.find(bricksPerGroup); it != paths.end())
        return it->second;
    const std::string path = [&] {
        const std::string& in = input_path();
        const std::vector<uint8_t> legacy =
            zova_legacy::downgrade(bench_files::read_file(in), bricksPerGroup);
        const std::string p =
            "/tmp/zova_bench_tools_scene_1_0_groups_of_" + std::to_string(bricksPerGroup) + ".zova";
        return !legacy.empty() && bench_files::write_file(p, legacy) ? p : std::string();
    }();
    paths[bricksPerGroup] = path;
    return path;
}

void frames_per_second(benchmark::State& state) {
    state.counters["frames_per_s"] = benchmark::Counter(
        double(state.iterations() * bench_scene::kFrames), benchmark::Counter::kIsRate);
}

// The baseline: decode every frame in order and encode it at once.
bool decode_then_encode(const std::string& in, ZOVAencodingParams params) {
    ZOVAreader* reader = nullptr;
    if (zova_reader_open_file(in.c_str(), &reader) != ZOVA_SUCCESS)
        return false;
    ZOVAreaderInfo info;
    zova_reader_get_info(reader, &info);
    ZOVAencoder enc;
    bool ok = zova_encoder_create(&enc, info.width, info.height, info.depth, info.framerate, params,
                                  info.audioParams, kOutput) == ZOVA_SUCCESS;
    for (uint64_t k = 0; ok && k < info.frameCount; k++) {
        const ZOVAframe* frame = nullptr;
        ok = zova_reader_decode_frame(reader, k, &frame) == ZOVA_SUCCESS &&
             zova_encoder_encode_frame(&enc, frame) == ZOVA_SUCCESS;
    }
    ok = ok && zova_encoder_finish(&enc) == ZOVA_SUCCESS;
    if (!ok)
        zova_encoder_abort(&enc);
    zova_reader_close(reader);
    return ok;
}

void BM_DecodeThenEncode(benchmark::State& state) {
    const std::string& in = input_path();
    for (auto _ : state)
        if (in.empty() || !decode_then_encode(in, bench_scene::params(ZOVA_MOTION_VECTORS_FAST)))
            state.SkipWithError("decode then encode failed");
    frames_per_second(state);
}
BENCHMARK(BM_DecodeThenEncode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Transcode(benchmark::State& state) {
    const std::string& in = input_path();
    for (auto _ : state)
        if (in.empty() ||
            zova_file_transcode(in.c_str(), bench_scene::params(ZOVA_MOTION_VECTORS_FAST),
                                kOutput) != ZOVA_SUCCESS)
            state.SkipWithError("transcode failed");
    frames_per_second(state);
}
BENCHMARK(BM_Transcode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Upgrade codes no brick: it range decodes the old groups, decodes each brick
// once for the references, and range codes the new payloads.
void BM_Upgrade(benchmark::State& state) {
    const std::string in = legacy_path(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state)
        if (in.empty() || zova_file_upgrade(in.c_str(), kOutput) != ZOVA_SUCCESS)
            state.SkipWithError("upgrade failed");
    frames_per_second(state);
}
BENCHMARK(BM_Upgrade)
    ->ArgName("max_bricks_per_group")
    ->Arg(0)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// The scene halved to 128^3 voxels, each frame resampled then encoded.
void BM_ResampleTo128(benchmark::State& state) {
    const std::string& in = input_path();
    for (auto _ : state)
        if (in.empty() ||
            zova_file_resample(in.c_str(), 128, 128, 128, kOutput, 0.25f) != ZOVA_SUCCESS)
            state.SkipWithError("resample failed");
    frames_per_second(state);
}
BENCHMARK(BM_ResampleTo128)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One-second pieces: every piece starts with an I-frame.
void BM_Split(benchmark::State& state) {
    const std::string& in = input_path();
    uint32_t pieces = 0;
    for (auto _ : state)
        if (in.empty() || zova_file_split(in.c_str(), "/tmp", &pieces, 1.0f) != ZOVA_SUCCESS)
            state.SkipWithError("split failed");
    frames_per_second(state);
}
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
