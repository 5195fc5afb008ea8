// Frame editing and resampling on the 256^3 benchmark scene (about 250,000
// filled voxels, see video_scene.hpp). The in-place edits work on a fresh
// clone each iteration; only the edit itself is timed.
#include <benchmark/benchmark.h>
#include <zova/frame.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "video_scene.hpp"

namespace {

void check(ZOVAerror status) {
    if (status != ZOVA_SUCCESS)
        std::abort();
}

// The scene at frame t, and a copy keeping every fourth occupied brick.
struct Scenes {
    ZOVAframe full{}, other{}, sparse{};
    Scenes() {
        bench_scene::make_frame(&full, 0);
        bench_scene::make_frame(&other, 30);
        check(zova_frame_clone(&full, &sparse));
        uint32_t n = 0;
        for (uint32_t bz = 0; bz < sparse.depth; bz++)
            for (uint32_t by = 0; by < sparse.height; by++)
                for (uint32_t bx = 0; bx < sparse.width; bx++)
                    if (zova_frame_get_brick(&sparse, bx, by, bz) != nullptr && n++ % 4 != 0)
                        check(zova_frame_set_brick(&sparse, bx, by, bz, nullptr));
    }
};

const Scenes& scenes() {
    static const Scenes s;
    return s;
}

void describe(benchmark::State& state, const ZOVAframe& f) {
    state.counters["voxels"] = static_cast<double>(zova_frame_get_num_voxels(&f));
    state.counters["bricks"] = static_cast<double>(zova_frame_get_num_bricks(&f));
}

// Wall time, or with ZOVA_BENCH_CPU_TIME set the CPU time of the whole
// process, all workers summed (steadier on a loaded machine).
std::chrono::duration<double> now() {
    static const bool cpu = std::getenv("ZOVA_BENCH_CPU_TIME") != nullptr;
    if (cpu) {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::duration<double>(t.tv_sec + t.tv_nsec * 1e-9);
    }
    return std::chrono::steady_clock::now().time_since_epoch();
}

// Times `edit` on a fresh clone of `source` per iteration.
template <class Edit>
void time_in_place(benchmark::State& state, const ZOVAframe& source, Edit edit) {
    for (auto _ : state) {
        ZOVAframe f;
        check(zova_frame_clone(&source, &f));
        const auto start = now();
        edit(&f);
        const auto end = now();
        state.SetIterationTime((end - start).count());
        zova_frame_destroy(&f);
    }
    describe(state, source);
}

void BM_Resample(benchmark::State& state) {
    const ZOVAframe& src = state.range(0) ? scenes().sparse : scenes().full;
    for (auto _ : state) {
        ZOVAframe out;
        const auto start = now();
        check(zova_frame_resampled(&src, 16, 16, 16, &out, 0.25f));
        const auto end = now();
        state.SetIterationTime((end - start).count());
        zova_frame_destroy(&out);
    }
    describe(state, src);
}
BENCHMARK(BM_Resample)
    ->ArgName("sparse")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RemoveOccluded(benchmark::State& state) {
    time_in_place(state, scenes().full, zova_frame_remove_occluded);
}
BENCHMARK(BM_RemoveOccluded)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RemoveOrphaned(benchmark::State& state) {
    time_in_place(state, scenes().full, zova_frame_remove_orphaned);
}
BENCHMARK(BM_RemoveOrphaned)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Clip(benchmark::State& state) {
    const ZOVAboundingBox box{20, 30, 40, 200, 210, 220};  // cuts bricks on every side
    time_in_place(state, scenes().full, [&](ZOVAframe* f) { check(zova_frame_clip(f, &box)); });
}
BENCHMARK(BM_Clip)->UseManualTime()->Unit(benchmark::kMillisecond);

// Offset 0 pastes whole bricks; (3, 5, 1) goes voxel by voxel.
void BM_Add(benchmark::State& state) {
    const int64_t d = state.range(0);
    time_in_place(state, scenes().full, [&](ZOVAframe* f) {
        check(zova_frame_add(f, &scenes().other, d ? 3 : 0, d ? 5 : 0, d ? 1 : 0));
    });
}
BENCHMARK(BM_Add)
    ->ArgName("unaligned")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Subtract(benchmark::State& state) {
    const int64_t d = state.range(0);
    time_in_place(state, scenes().full, [&](ZOVAframe* f) {
        check(zova_frame_subtract(f, &scenes().other, d ? 3 : 0, d ? 5 : 0, d ? 1 : 0));
    });
}
BENCHMARK(BM_Subtract)
    ->ArgName("unaligned")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
