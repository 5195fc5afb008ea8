// NanoVDB interchange: saving and loading the benchmark scene (256^3, about
// 262,000 filled voxels), and a 100-voxel grid read through a 1024^3 box,
// which costs in proportion to the grid, not the box.
#include <zova/nanovdb.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scene.hpp"

namespace {

std::string temp_file(const char* name) {
    return std::string("/tmp/zova_bench_") + name;
}

// Aborts the whole process on failure, so benchmarks still to come do not run either.
void must(ZOVAerror status) {
    if (status != ZOVA_SUCCESS)
        std::abort();
}

void BM_NvdbSaveScene(benchmark::State& state) {
    ZOVAframe frame;
    bench_scene::make_frame(&frame, 0);
    const std::string path = temp_file("scene_save.nvdb");
    // Every iteration saves to the same path, and the file is removed only after the loop.
    for (auto _ : state)
        must(zova_nvdb_save(&frame, path.c_str()));
    state.counters["voxels"] = static_cast<double>(zova_frame_get_num_voxels(&frame));
    zova_frame_destroy(&frame);
    std::remove(path.c_str());
}

void BM_NvdbLoadScene(benchmark::State& state) {
    ZOVAframe frame;
    bench_scene::make_frame(&frame, 0);
    const std::string path = temp_file("scene_load.nvdb");
    must(zova_nvdb_save(&frame, path.c_str()));
    // The frame only served to write the file. It is released here because each load below fills
    // the same variable anew.
    zova_frame_destroy(&frame);
    // Box corners are inclusive, so a side of 256 voxels ends at 255.
    const int64_t last = bench_scene::kVoxels - 1;
    const ZOVAboundingBox box{0, 0, 0, last, last, last};
    for (auto _ : state) {
        must(zova_nvdb_load(path.c_str(), &frame, &box, 0, 1, 2));
        // Each load yields a frame that must be freed before the next one; pausing keeps that out
        // of the load time.
        state.PauseTiming();
        zova_frame_destroy(&frame);
        state.ResumeTiming();
    }
    std::remove(path.c_str());
}

void BM_NvdbLoadSparseInLargeBox(benchmark::State& state) {
    ZOVAframe frame;
    // Sizes are in bricks of 8 voxels a side, so 128 bricks span 1024 voxels.
    must(zova_frame_create(&frame, 128, 128, 128));
    // Scatters the voxels: i = 3 gives (291, 143, 869). The factor 97 is odd and so shares no
    // divisor with 1024, which means x never repeats for i below 100 and all 100 voxels are
    // distinct.
    for (uint32_t i = 0; i < 100; i++)
        must(zova_frame_set_voxel(&frame, (i * 97) % 1024, (i * 389) % 1024, (i * 631) % 1024,
                                  0x40C08AFFu));
    const std::string path = temp_file("sparse.nvdb");
    must(zova_nvdb_save(&frame, path.c_str()));
    zova_frame_destroy(&frame);
    const ZOVAboundingBox box{0, 0, 0, 1023, 1023, 1023};
    for (auto _ : state) {
        must(zova_nvdb_load(path.c_str(), &frame, &box, 0, 1, 2));
        state.PauseTiming();
        zova_frame_destroy(&frame);
        state.ResumeTiming();
    }
    std::remove(path.c_str());
}

}  // namespace

// With no fixed iteration count, the library chooses how often each loop runs.
BENCHMARK(BM_NvdbSaveScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NvdbLoadScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NvdbLoadSparseInLargeBox)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
