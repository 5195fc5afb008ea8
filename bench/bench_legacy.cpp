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

#include "bench_files.hpp"
#include "scene_file.hpp"
#include "support/legacy_writer.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// The scene as a 1.1 file (fast motion search, GOP 30), encoded once.
const Bytes& current_file() {
    static const Bytes file = [] {
        const std::string path = "/tmp/zova_bench_legacy_scene.zova";
        return bench_scene::encode_file(ZOVA_MOTION_VECTORS_FAST, path)
                   ? bench_files::read_file(path)
                   : Bytes{};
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
        if (!bench_files::decode_file(file)) {
            state.SkipWithError("decode failed");
            break;
        }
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
        if (!bench_files::decode_file(file)) {
            state.SkipWithError("decode failed");
            break;
        }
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
