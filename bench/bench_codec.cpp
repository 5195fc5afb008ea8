// Brick codec throughput on a moving coloured surface (see scene.hpp). Each
// iteration codes every brick of one 256^3 frame on one thread; items are
// bricks, so items_per_second is bricks per second.
#include <benchmark/benchmark.h>
#include <zova/codec.h>

#include <cstdlib>
#include <vector>

#include "codec/predictive.hpp"
#include "core/cpu_level.hpp"
#include "scene.hpp"

namespace {

// Two consecutive moments of the moving surface: `cur` supplies the bricks to code and `prev` the
// frame they are predicted from. `cur` must be made before its bricks are listed.
struct Scene {
    ZOVAframe prev{}, cur{};
    std::vector<bench_scene::BrickAt> bricks;
    Scene() {
        bench_scene::make_frame(&prev, 0);
        bench_scene::make_frame(&cur, 1);
        bricks = bench_scene::bricks_of(&cur);
    }
};

// Built on the first call and shared afterwards. The benchmarks call it before their timing loops,
// so making the frames is not measured.
const Scene& scene() {
    static const Scene s;
    return s;
}

// Owns a buffer writer created with 1048576 bytes, and stops the program if that fails.
struct Writer {
    ZOVAbufferWriter w{};
    Writer() {
        if (zova_buffer_writer_create(&w, 1 << 20) != ZOVA_SUCCESS)
            std::abort();
    }
    ~Writer() { zova_buffer_writer_destroy(&w); }
};

constexpr uint8_t kMaxCentroids = 255;
constexpr float kCutoff = 0.05f;

// Aborts instead of skipping, so no figures come from a run with a failed codec call.
void check(ZOVAerror status) {
    if (status != ZOVA_SUCCESS)
        std::abort();
}

// `bytes` is the size of one pass, while items cover all iterations: 20 passes over 1000 bricks
// and 50000 bytes give 20000 items and 50 bytes per brick.
void set_counters(benchmark::State& state, size_t bricks, uint64_t bytes) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * bricks));
    state.counters["bricks"] = static_cast<double>(bricks);
    state.counters["bytes_per_brick"] = static_cast<double>(bytes) / static_cast<double>(bricks);
}

void BM_IntraEncode(benchmark::State& state) {
    const Scene& s = scene();
    Writer out;
    for (auto _ : state) {
        // Without the reset the output would pile up over the iterations, and out.w.len below
        // would no longer be the size of one pass.
        zova_buffer_writer_reset(&out.w);
        for (const auto& b : s.bricks)
            check(zova_brick_encode_intra(b.brick, &out.w, kMaxCentroids, kCutoff));
        benchmark::DoNotOptimize(out.w.buf);
    }
    set_counters(state, s.bricks.size(), out.w.len);
}

void BM_IntraDecode(benchmark::State& state) {
    const Scene& s = scene();
    Writer in;
    // The input is encoded once, ahead of the timing loop.
    for (const auto& b : s.bricks)
        check(zova_brick_encode_intra(b.brick, &in.w, kMaxCentroids, kCutoff));
    ZOVAbrick out;
    for (auto _ : state) {
        ZOVAbufferReader r;
        // A new reader for each pass starts again at the first byte.
        zova_buffer_reader_create(&r, in.w.buf, in.w.len);
        for (size_t i = 0; i < s.bricks.size(); i++)
            check(zova_brick_decode_intra(&r, &out));
        benchmark::DoNotOptimize(out);
    }
    set_counters(state, s.bricks.size(), in.w.len);
}

void BM_PredictiveEncode(benchmark::State& state) {
    const Scene& s = scene();
    const auto mode = static_cast<uint32_t>(state.range(0));
    Writer out;
    uint32_t intra = 0;
    for (auto _ : state) {
        zova_buffer_writer_reset(&out.w);
        // Restarted with each pass so that the share refers to one frame: 250 intra bricks of 1000
        // give 0.25.
        intra = 0;
        for (const auto& b : s.bricks) {
            uint8_t isIntra = 0;
            check(zova_brick_encode_predictive(b.brick, b.bx, b.by, b.bz, &out.w, &s.prev, mode,
                                               kMaxCentroids, kCutoff, &isIntra));
            intra += isIntra;
        }
        benchmark::DoNotOptimize(out.w.buf);
    }
    set_counters(state, s.bricks.size(), out.w.len);
    state.counters["intra_share"] = static_cast<double>(intra) / s.bricks.size();
}

// The predictive encodings (fast search) back to back; intra ones dropped.
struct PredictedStream {
    Writer bytes;
    std::vector<bench_scene::BrickAt> bricks;
    PredictedStream() {
        const Scene& s = scene();
        // Whether a brick comes out intra is known only after encoding it, so it goes to a scratch
        // buffer first and is appended to `bytes` only if predicted.
        Writer scratch;
        for (const auto& b : s.bricks) {
            zova_buffer_writer_reset(&scratch.w);
            uint8_t isIntra = 0;
            check(zova_brick_encode_predictive(b.brick, b.bx, b.by, b.bz, &scratch.w, &s.prev,
                                               ZOVA_MOTION_VECTORS_FAST, kMaxCentroids, kCutoff,
                                               &isIntra));
            if (!isIntra) {
                check(zova_buffer_writer_write(&bytes.w, scratch.w.len, scratch.w.buf));
                // Kept in step with the bytes: the stream has no positions of its own here, so the
                // decoder takes them from this list in the same order.
                bricks.push_back(b);
            }
        }
    }
};

const PredictedStream& predicted_stream() {
    static const PredictedStream p;
    return p;
}

// Decodes the predicted stream brick by brick with decode(reader, out, brick)
// against the scene's previous frame.
template <class Decode>
void decode_predicted_stream(benchmark::State& state, Decode decode) {
    // Fetched before the loop, so the first call's encoding work stays out of the timing.
    const PredictedStream& p = predicted_stream();
    ZOVAbrick out;
    for (auto _ : state) {
        ZOVAbufferReader r;
        zova_buffer_reader_create(&r, p.bytes.w.buf, p.bytes.w.len);
        for (const auto& b : p.bricks)
            decode(&r, &out, b);
        benchmark::DoNotOptimize(out);
    }
    set_counters(state, p.bricks.size(), p.bytes.w.len);
}

void BM_PredictiveDecode(benchmark::State& state) {
    // The scene is a static object, so this pointer stays valid for the whole run.
    const ZOVAframe* prev = &scene().prev;
    decode_predicted_stream(state, [&](ZOVAbufferReader* r, ZOVAbrick* out, const auto& b) {
        check(zova_brick_decode_predictive(r, out, b.bx, b.by, b.bz, prev));
    });
}

// The same on each level's builds of the gather and fill steps (0 plain,
// 1 avx2, 2 avx512), to weigh the fast ones against the plain one on one
// thread.
void BM_PredictiveDecodeFill(benchmark::State& state) {
    const auto level = static_cast<zova::CpuLevel>(state.range(0));
    // Checked before decoding, as running instructions the processor lacks would crash the
    // program.
    if (!zova::cpu_level_supported(level)) {
        state.SkipWithError("level not supported here");
        return;
    }
    const ZOVAframe* prev = &scene().prev;
    decode_predicted_stream(state, [&](ZOVAbufferReader* r, ZOVAbrick* out, const auto& b) {
        // decode_predictive_on takes the motion vector as an argument, so its three bytes are read
        // off the stream first. They are stored with 128 added: 130 means 2, 128 means 0 and 0
        // means -128.
        uint8_t vector[3];
        check(zova_buffer_reader_read(r, 3, vector));
        const zova::MotionVector offsets{vector[0] - 128, vector[1] - 128, vector[2] - 128};
        check(zova::decode_predictive_on(level, r, out, b.bx, b.by, b.bz, prev, offsets));
    });
}

}  // namespace

BENCHMARK(BM_IntraEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntraDecode)->Unit(benchmark::kMillisecond);
// One run per search mode; the argument arrives as state.range(0).
BENCHMARK(BM_PredictiveEncode)
    ->ArgName("motionVectors")
    ->Arg(ZOVA_MOTION_VECTORS_OFF)
    ->Arg(ZOVA_MOTION_VECTORS_FAST)
    ->Arg(ZOVA_MOTION_VECTORS_FULL)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredictiveDecode)->Unit(benchmark::kMillisecond);
// The arguments are the CpuLevel values that the benchmark casts to, so they must follow that
// enum.
BENCHMARK(BM_PredictiveDecodeFill)
    ->ArgName("cpuLevel")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
