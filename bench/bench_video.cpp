// Whole-video benchmarks on the animated 256^3 scene: encoding in the three
// motion-vector modes, sequential decoding, and the size against raw bricks
// compressed with zstd -19.
#include <benchmark/benchmark.h>
#include <zova/decoder.h>
#include <zova/encoder.h>
#include <zova/range_coder.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef ZOVA_HAVE_ZSTD
#include <zstd.h>
#endif

#include "bench_files.hpp"
#include "scene_file.hpp"

namespace {

// Measures the codec on one shared set of frames: the benchmarks encode that set to a file under
// /tmp, read the file back and report speed or size from it. The decode and zstd benchmarks write
// their own FAST file, so they do not depend on the encode benchmark having run. The frames are
// built on the first call of this function and reused by later calls, and setup and file reads
// stay outside the timed loops.
const std::vector<ZOVAframe>& scene() {
    return bench_scene::frames();
}

// Sums the filled voxels over all frames by walking the whole scene on each call, so it is called
// after the timed loop. The result is the divisor of bits_per_voxel.
uint64_t scene_voxels() {
    uint64_t n = 0;
    for (const ZOVAframe& f : scene())
        n += zova_frame_get_num_voxels(&f);
    return n;
}

// The mode is part of the name, so files of different modes do not overwrite each other: mode 1
// gives zova_bench_scene_1.zova.
std::string scene_path(uint32_t mv) {
    return "/tmp/zova_bench_scene_" + std::to_string(mv) + ".zova";
}

bool encode_scene(uint32_t mv, const std::string& path) {
    return bench_scene::encode_file(mv, path);
}

// Share of the bricks of P-frames that were coded predictively.
double predictive_share(const std::vector<uint8_t>& file) {
    ZOVAdecoder dec;
    // A file that cannot be opened reports 0, the same value as a file without predictive bricks.
    if (zova_decoder_create_from_mem(&dec, file.size(), file.data()) != ZOVA_SUCCESS)
        return 0;
    uint64_t predictive = 0, total = 0;
    for (uint64_t k = 0; k < dec.common.frameCount; k++) {
        // The high bits of a table entry hold the frame type and the masked low bits hold the byte
        // offset of the frame in the file.
        if ((dec.common.frameTable[k] >> ZOVA_FRAME_TYPE_SHIFT) != ZOVA_FRAME_TYPE_PREDICTIVE)
            continue;
        const uint64_t offset = dec.common.frameTable[k] & ZOVA_FRAME_OFFSET_MASK;
        uint32_t numBricks;
        // Copied with memcpy because a frame's offset need not be aligned for a uint32_t. These
        // four bytes stand uncompressed ahead of the range-coded payload.
        std::memcpy(&numBricks, file.data() + offset, 4);
        ZOVAbufferWriter payload;
        zova_buffer_writer_create(&payload, 0);
        // The length passed runs to the end of the file rather than to the end of this frame.
        zova_rc_decode(file.size() - offset - 4, file.data() + offset + 4, &payload);
        const uint64_t handles =
            4 * ((dec.common.width / 8) * (dec.common.height / 8) * (dec.common.depth / 8) + 31) /
            32;
        for (uint32_t j = 0; j < numBricks; j++) {
            uint16_t h;
            std::memcpy(&h, payload.buf + handles + 2 * j, 2);
            predictive += !(h & ZOVA_BRICK_HANDLE_INTRA);
            total++;
        }
        zova_buffer_writer_destroy(&payload);
    }
    zova_decoder_destroy(&dec);
    // With no bricks counted in P-frames the total is zero, so the division is skipped.
    return total ? double(predictive) / total : 0;
}

void BM_Encode(benchmark::State& state) {
    const auto mv = static_cast<uint32_t>(state.range(0));
    // Builds the frames before the loop starts, otherwise the first timed iteration would include
    // generating them.
    scene();
    const std::string path = scene_path(mv);
    for (auto _ : state)
        if (!encode_scene(mv, path))
            state.SkipWithError("encoding failed");
    // Each iteration rewrites the same path, so this reads the output of the last one.
    const std::vector<uint8_t> file = bench_files::read_file(path);
    state.SetItemsProcessed(state.iterations() * bench_scene::kFrames);
    // kIsRate divides the value by the elapsed time: 2 iterations of 60 frames make 120 frames
    // over the measured seconds.
    state.counters["frames_per_s"] = benchmark::Counter(
        double(state.iterations() * bench_scene::kFrames), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = double(file.size()) / bench_scene::kFrames;
    // Counts only filled voxels, so empty space does not lower the figure.
    state.counters["bits_per_voxel"] = 8.0 * double(file.size()) / double(scene_voxels());
    state.counters["p_bricks_predictive"] = predictive_share(file);
}
BENCHMARK(BM_Encode)
    ->ArgName("motion_vectors")
    ->Arg(ZOVA_MOTION_VECTORS_OFF)
    ->Arg(ZOVA_MOTION_VECTORS_FAST)
    ->Arg(ZOVA_MOTION_VECTORS_FULL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// Sequential decode from frame 0, each frame against the previous, as a player does.
void BM_DecodeSequential(benchmark::State& state) {
    const std::string path = scene_path(ZOVA_MOTION_VECTORS_FAST);
    if (!encode_scene(ZOVA_MOTION_VECTORS_FAST, path)) {
        state.SkipWithError("encoding failed");
        return;
    }
    // The file is held in memory before timing starts, which keeps disk reads out of the decode
    // rate.
    const std::vector<uint8_t> file = bench_files::read_file(path);
    for (auto _ : state) {
        if (!bench_files::decode_file(file)) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(
        double(state.iterations() * bench_scene::kFrames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeSequential)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

#ifdef ZOVA_HAVE_ZSTD
// The same frames as raw bricks (the occupancy bitmap, then every occupied
// brick's 2048 bytes in map order), each frame compressed with zstd -19.
void BM_RawBricksZstd19(benchmark::State& state) {
    const std::string path = scene_path(ZOVA_MOTION_VECTORS_FAST);
    if (!encode_scene(ZOVA_MOTION_VECTORS_FAST, path)) {
        state.SkipWithError("encoding failed");
        return;
    }
    const uint64_t zovaBytes = bench_files::read_file(path).size();
    std::vector<std::vector<uint8_t>> raw;
    for (const ZOVAframe& f : scene()) {
        const uint32_t cells = f.width * f.height * f.depth;
        // The bitmap is rounded up to whole 32-bit words and starts zeroed: 32768 cells give 1024
        // words, or 4096 bytes. Brick data is appended behind it in the same vector.
        std::vector<uint8_t> bytes(4 * ((cells + 31) / 32));
        for (uint32_t i = 0; i < cells; i++)
            if (f.map[i] != ZOVA_BRICK_IDX_EMPTY) {
                // Cell 10 sets bit 2 of byte 1. Indexing afresh each time stays valid when the
                // insert below reallocates the vector.
                bytes[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
                const auto* b = reinterpret_cast<const uint8_t*>(&f.bricks[f.map[i]]);
                bytes.insert(bytes.end(), b, b + sizeof(ZOVAbrick));
            }
        raw.push_back(std::move(bytes));
    }
    uint64_t compressed = 0, rawBytes = 0;
    double zstdDecodeSeconds = 0;
    for (auto _ : state) {
        // Reset on each pass so that the counters describe one pass over the scene, however many
        // iterations run.
        compressed = rawBytes = 0;
        zstdDecodeSeconds = 0;
        for (const auto& frame : raw) {
            // ZSTD_compressBound gives the worst-case output size, so even incompressible input
            // fits.
            std::vector<uint8_t> out(ZSTD_compressBound(frame.size()));
            const size_t n = ZSTD_compress(out.data(), out.size(), frame.data(), frame.size(), 19);
            compressed += n;
            rawBytes += frame.size();
            std::vector<uint8_t> back(frame.size());
            // Decompression has its own clock and is kept out of the benchmark time, which would
            // otherwise mix both directions.
            state.PauseTiming();
            const auto start = std::chrono::steady_clock::now();
            ZSTD_decompress(back.data(), back.size(), out.data(), n);
            zstdDecodeSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.ResumeTiming();
        }
    }
    state.counters["raw_MB"] = double(rawBytes) / 1e6;
    state.counters["zstd19_MB"] = double(compressed) / 1e6;
    state.counters["zova_MB"] = double(zovaBytes) / 1e6;
    // Above 1 means that the zova file is the smaller one. It is a whole file, while the zstd
    // figure is the sum of separately compressed frames.
    state.counters["zstd19_over_zova"] = double(compressed) / double(zovaBytes);
    state.counters["zstd_decode_fps"] = bench_scene::kFrames / zstdDecodeSeconds;
}
// One iteration is fixed because level 19 compression is slow.
BENCHMARK(BM_RawBricksZstd19)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
