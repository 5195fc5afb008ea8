// The GPU frame decoder against the CPU decoder on encoded files: every map
// word and voxel word the same, for the motion-vector modes, many bricks,
// empty frames, sources outside the frame and audio; and damaged payloads
// that end in an error, never a hang or a silent wrong frame.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "gpu/gpu_clip.hpp"
#include "gpu/gpu_decoder_state.hpp"
#include "gpu/prefix_sum_plan.hpp"
#include "support/log_capture.hpp"

namespace {

using gpu_test::ClipPlan;
using gpu_test::compare_all;
using gpu_test::encode_clip;
using zova_test::output_of;
using zova_test::read_all;
using zova_test::rgb;

// The animated sphere and box of the container tests.
void scene(ZOVAframe* f, int t) {
    zova_test::fill_scene(f, f->width, t);
}

// Every cell of the map holds voxels: a lattice that drifts along x by one
// voxel per frame, so border bricks predict from outside the frame.
void dense(ZOVAframe* f, int t) {
    for (uint32_t z = 0; z < 8 * f->depth; z++)
        for (uint32_t y = 0; y < 8 * f->height; y++)
            for (uint32_t x = 0; x < 8 * f->width; x++)
                if ((x + 2 * y + 3 * z + static_cast<uint32_t>(t)) % 5 < 2)
                    zova_frame_set_voxel(f, x, y, z,
                                         rgb((x * 9 + t) & 0xFF, (y * 13) & 0xFF, (z * 17) & 0xFF));
}

TEST(GpuFrameDecoder, MatchesCpuForEveryMotionVectorMode) {
    ZOVA_REQUIRE_GPU();
    for (uint32_t mv :
         {ZOVA_MOTION_VECTORS_OFF, ZOVA_MOTION_VECTORS_FAST, ZOVA_MOTION_VECTORS_FULL}) {
        SCOPED_TRACE("motion vectors " + std::to_string(mv));
        const ClipPlan plan{4, 4, 4, 7, gpu_test::params(4, mv)};
        const auto file = read_all(encode_clip("gpu_mv" + std::to_string(mv), plan, scene));
        const gpu_test::Comparison c = compare_all(file);
        EXPECT_EQ(c.frames, 7);
        EXPECT_EQ(c.predictiveFrames, 5);
    }
}

// 1,000 bricks take two scan workgroups and a level of block sums; the
// drifting lattice predicts border bricks from outside the frame.
TEST(GpuFrameDecoder, MatchesCpuWithMoreThan512Bricks) {
    ZOVA_REQUIRE_GPU();
    const ClipPlan plan{10, 10, 10, 3, gpu_test::params(3, ZOVA_MOTION_VECTORS_FAST)};
    const gpu_test::Comparison c = compare_all(read_all(encode_clip("gpu_dense", plan, dense)));
    EXPECT_EQ(c.frames, 3);
    EXPECT_EQ(c.maxBricks, 1000u);
}

// A map of 33 cells has two bitmap words; audio chunks lie between the
// records and after the last one.
TEST(GpuFrameDecoder, MatchesCpuWithOddMapsAndAudio) {
    ZOVA_REQUIRE_GPU();
    ClipPlan plan{33, 1, 1, 5, gpu_test::params(2, ZOVA_MOTION_VECTORS_FULL)};
    plan.audio = {1, 0, 2, 300, 2, 0};
    const auto file = read_all(encode_clip("gpu_odd", plan, dense));
    const gpu_test::Comparison c = compare_all(file);
    EXPECT_EQ(c.frames, 5);
    EXPECT_EQ(c.maxBricks, 33u);
}

// The encoder refuses empty frames, so empty P- and I-frames are spliced in.
TEST(GpuFrameDecoder, MatchesCpuWithEmptyFrames) {
    ZOVA_REQUIRE_GPU();
    const ClipPlan plan{33, 1, 1, 2, gpu_test::params(2, ZOVA_MOTION_VECTORS_FAST)};
    const auto clip = read_all(encode_clip("gpu_empty", plan, dense));
    const std::vector<gpu_test::Record> records = gpu_test::read_records(clip);
    ASSERT_EQ(records.size(), 2u);
    const gpu_test::Record emptyP{1, 0, std::vector<uint8_t>(8, 0)};
    const gpu_test::Record emptyI{0, 0, std::vector<uint8_t>(8, 0)};
    const auto file =
        gpu_test::build_file(zova::header_from_bytes(clip.data()),
                             {records[0], emptyP, emptyI, records[0], records[1], emptyP});
    const gpu_test::Comparison c = compare_all(file);
    EXPECT_EQ(c.frames, 6);
    EXPECT_EQ(c.predictiveFrames, 3);
}

// Indirect dispatch counts: one workgroup per 64 intra bricks, rounded up.
TEST(GpuFrameDecoder, IntraWorkgroupCounts) {
    ZOVA_REQUIRE_GPU();
    const ClipPlan plan{9, 9, 1, 2, gpu_test::params(1, ZOVA_MOTION_VECTORS_OFF)};
    const auto clip = read_all(encode_clip("gpu_count", plan, [](ZOVAframe* f, int t) {
        for (uint32_t b = 0; b < 64u + static_cast<uint32_t>(t); b++)
            zova_frame_set_voxel(f, 8 * (b % 9) + 1, 8 * (b / 9) + 2, 3, rgb(b, 2 * b, 3));
    }));
    std::vector<gpu_test::Record> records = gpu_test::read_records(clip);
    records.push_back({0, 0, std::vector<uint8_t>(12, 0)});
    const auto file = gpu_test::build_file(zova::header_from_bytes(clip.data()), records);
    gpu_test::Decoders d(file);
    ASSERT_TRUE(d.ok);
    for (uint32_t k = 0; k < 3; k++) {
        const uint32_t bricks = k == 2 ? 0 : 64 + k;
        SCOPED_TRACE(bricks);
        ASSERT_EQ(zova_gpu_decoder_decode_frame(&d.gpu, k), ZOVA_SUCCESS);
        const gpu_test::Bytes counts = gpu_test::read_buffer(d.gpu.state->sorted, 0, 32);
        uint32_t words[8];
        std::memcpy(words, counts.data(), sizeof(words));
        EXPECT_EQ(words[0], (bricks + 63) / 64);
        EXPECT_EQ(words[3], bricks);
        EXPECT_EQ(words[4], 0u);
        EXPECT_EQ(words[7], 0u);
    }
}

TEST(GpuFrameDecoder, SeeksThroughDependenciesLikeTheCpu) {
    ZOVA_REQUIRE_GPU();
    const ClipPlan plan{4, 4, 4, 9, gpu_test::params(4, ZOVA_MOTION_VECTORS_FAST)};
    const auto file = read_all(encode_clip("gpu_seek", plan, scene));
    gpu_test::Decoders d(file);
    ASSERT_TRUE(d.ok);
    // Frame 6 needs 4 and 5; then 2 needs 0 and 1; then 7 follows 6 afresh.
    for (uint64_t k : {6u, 2u, 7u, 3u}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(zova_gpu_decoder_decode_frame(&d.gpu, k), ZOVA_SUCCESS);
        ZOVAframe cpuPrev{};
        ZOVAframe cpu{};
        const int64_t first = zova_decoder_get_prev_i_frame_idx(&d.cpu, k);
        for (uint64_t j = static_cast<uint64_t>(first); j <= k; j++) {
            const ZOVAframeRef dep{j - 1, &cpuPrev};
            ASSERT_EQ(zova_decoder_decode_frame(&d.cpu, j, 1, &dep, &cpu), ZOVA_SUCCESS);
            zova_frame_destroy(&cpuPrev);
            cpuPrev = cpu;
        }
        ZOVAframe gpu{};
        ASSERT_EQ(zova_gpu_decoder_read_frame(&d.gpu, &gpu), ZOVA_SUCCESS);
        EXPECT_TRUE(gpu_test::same_frame(cpuPrev, gpu, zova_frame_get_num_bricks(&cpuPrev)));
        zova_frame_destroy(&gpu);
        zova_frame_destroy(&cpuPrev);
    }
}

// Payloads damaged under a valid range coder stream: the GPU fails wherever
// the CPU decoder fails, and agrees where it succeeds.
TEST(GpuFrameDecoder, DamagedPayloadsFailLikeTheCpu) {
    ZOVA_REQUIRE_GPU();
    const ClipPlan plan{4, 4, 4, 2, gpu_test::params(2, ZOVA_MOTION_VECTORS_FAST)};
    const auto clean = read_all(encode_clip("gpu_damage", plan, scene));
    const ZOVAfileHeader header = zova::header_from_bytes(clean.data());
    const std::vector<gpu_test::Record> records = gpu_test::read_records(clean);
    std::mt19937 rng(21);
    int failures = 0;
    for (int trial = 0; trial < 60; trial++) {
        std::vector<gpu_test::Record> damaged = records;
        gpu_test::Record& r = damaged[trial % 2];
        switch (trial % 5) {
            case 0:  // the brick count
                r.numBricks += trial % 3 == 0 ? 1 : UINT32_MAX;
                break;
            case 1:  // a bitmap word
                r.payload[rng() % 8] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 2:  // a brick handle
                r.payload[8 + rng() % (2 * r.numBricks)] ^= static_cast<uint8_t>(1 + rng() % 255);
                break;
            case 3:  // the end of the payload
                r.payload.erase(r.payload.end() - 1 - static_cast<std::ptrdiff_t>(rng() % 40),
                                r.payload.end());
                break;
            default:  // brick bytes
                for (int k = 0; k < 4; k++)
                    r.payload[8 + 2 * r.numBricks +
                              rng() % (r.payload.size() - 8 - 2 * r.numBricks)] ^=
                        static_cast<uint8_t>(1 + rng() % 255);
                break;
        }
        const auto file = gpu_test::build_file(header, damaged);
        SCOPED_TRACE(trial);
        std::string log = output_of([&] {
            gpu_test::Decoders d(file);
            ASSERT_TRUE(d.ok);
            ZOVAframe previous{};
            for (uint64_t k = 0; k < 2; k++) {
                const ZOVAframeRef dep{k - 1, &previous};
                ZOVAframe cpu{};
                const ZOVAerror cpuStatus = zova_decoder_decode_frame(&d.cpu, k, 1, &dep, &cpu);
                const ZOVAerror gpuStatus = zova_gpu_decoder_decode_frame(&d.gpu, k);
                if (cpuStatus != ZOVA_SUCCESS) {
                    EXPECT_NE(gpuStatus, ZOVA_SUCCESS);
                    failures++;
                    break;
                }
                ASSERT_EQ(gpuStatus, ZOVA_SUCCESS);
                ZOVAframe gpu{};
                ASSERT_EQ(zova_gpu_decoder_read_frame(&d.gpu, &gpu), ZOVA_SUCCESS);
                EXPECT_TRUE(gpu_test::same_frame(cpu, gpu, zova_frame_get_num_bricks(&cpu)));
                zova_frame_destroy(&gpu);
                zova_frame_destroy(&previous);
                previous = cpu;
            }
            zova_frame_destroy(&previous);
        });
    }
    EXPECT_GT(failures, 30);
}

}  // namespace

namespace {

// 70,000 bricks need more than lavapipe's 128 MiB binding: refused before
// anything is dispatched, with a status, not decoded wrongly.
TEST(GpuFrameDecoder, FramesBeyondTheBindingLimitAreRefused) {
    ZOVA_REQUIRE_GPU();
    const ClipPlan plan{1, 1, 1, 1, gpu_test::params(1, ZOVA_MOTION_VECTORS_OFF)};
    const auto clip = read_all(encode_clip("gpu_limit", plan, dense));
    ZOVAfileHeader header = zova::header_from_bytes(clip.data());
    header.width = header.height = header.depth = 8 * 42;  // 74,088 cells
    const uint32_t bricks = 70000;
    const uint64_t words = (42 * 42 * 42 + 31) / 32;
    std::vector<uint8_t> payload(4 * words + 2 * bricks + 6 * bricks, 0);
    for (uint32_t b = 0; b < bricks; b++) {
        payload[b / 8] |= static_cast<uint8_t>(1u << (b % 8));
        payload[4 * words + 2 * b] = 6;
        payload[4 * words + 2 * b + 1] = 0x80;
    }
    const auto file = gpu_test::build_file(header, {{0, bricks, payload}});
    gpu_test::Decoders d(file);
    ASSERT_TRUE(d.ok);
    ZOVAerror status = ZOVA_SUCCESS;
    const std::string log = output_of([&] { status = zova_gpu_decoder_decode_frame(&d.gpu, 0); });
    EXPECT_EQ(status, ZOVA_ERROR_GPU);
    EXPECT_NE(log.find("frame of 70000 bricks is too large for GPU decoding"), std::string::npos)
        << log;
    ZOVAframe frame{};
    EXPECT_EQ(zova_gpu_decoder_read_frame(&d.gpu, &frame), ZOVA_ERROR_RUNTIME);
}

}  // namespace

namespace {

// Targeted damage under a valid stream: the shader-side checks report the
// CPU decoder's message. A run byte 00, which the CPU decoder skips, stops
// the GPU's intra decoder: it is refused there, never half decoded.
TEST(GpuFrameDecoder, ShaderChecksReportTheCpuMessages) {
    ZOVA_REQUIRE_GPU();
    const ClipPlan plan{4, 4, 4, 1, gpu_test::params(1, ZOVA_MOTION_VECTORS_OFF)};
    const auto clip = read_all(encode_clip("gpu_checks", plan, scene));
    const ZOVAfileHeader header = zova::header_from_bytes(clip.data());
    const gpu_test::Record clean = gpu_test::read_records(clip)[0];
    const uint32_t nb = clean.numBricks;
    const uint64_t words = 2;  // 64 cells
    const uint64_t first = 4 * words + 2 * nb;
    const auto length = [&](const gpu_test::Record& r, uint32_t j) {
        return (r.payload[4 * words + 2 * j] | r.payload[4 * words + 2 * j + 1] << 8) & 0x7FFF;
    };
    struct Case {
        const char* name;
        std::function<void(gpu_test::Record&)> damage;
        bool cpuFails;
        const char* message;
    } const cases[] = {
        {"a bitmap bit too many",
         [&](gpu_test::Record& r) {
             for (uint32_t m = 0; m < 64; m++)
                 if (!(r.payload[m / 8] >> (m % 8) & 1)) {
                     r.payload[m / 8] |= static_cast<uint8_t>(1 << (m % 8));
                     return;
                 }
         },
         true, "invalid ZOVA file - given number of bricks did not match contents of map"},
        {"run byte 00",
         [&](gpu_test::Record& r) {
             r.payload.insert(r.payload.begin() + static_cast<std::ptrdiff_t>(first), 0x00);
             r.payload[4 * words] += 1;  // brick 0's length
         },
         false, "brick bitmap decoding had incorrect number of voxels, possibly corrupted data"},
        {"centroid index", [&](gpu_test::Record& r) { r.payload[first + length(r, 0) - 1] = 0xFF; },
         true, "out of bounds centroid index"},
        {"lengths past the payload",
         [&](gpu_test::Record& r) { r.payload[4 * words + 2 * (nb - 1) + 1] |= 0x10; }, true,
         "invalid ZOVA file - not enough data present"},
        {"payload cut",
         [&](gpu_test::Record& r) { r.payload.erase(r.payload.end() - 3, r.payload.end()); }, true,
         "invalid ZOVA file - not enough data present"},
        // The map is checked before the handles' codecs.
        {"a bitmap bit too many and a predictive handle",
         [&](gpu_test::Record& r) {
             r.payload[4 * words + 1] &= 0x7F;
             for (uint32_t m = 0; m < 64; m++)
                 if (!(r.payload[m / 8] >> (m % 8) & 1)) {
                     r.payload[m / 8] |= static_cast<uint8_t>(1 << (m % 8));
                     return;
                 }
         },
         true, "invalid ZOVA file - given number of bricks did not match contents of map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpu_test::Record damaged = clean;
        c.damage(damaged);
        const auto file = gpu_test::build_file(header, {damaged});
        gpu_test::Decoders d(file);
        ASSERT_TRUE(d.ok);
        ZOVAframe cpu{};
        ZOVAerror cpuStatus = ZOVA_SUCCESS;
        output_of([&] { cpuStatus = zova_decoder_decode_frame(&d.cpu, 0, 0, nullptr, &cpu); });
        zova_frame_destroy(&cpu);
        EXPECT_EQ(cpuStatus != ZOVA_SUCCESS, c.cpuFails);
        ZOVAerror gpuStatus = ZOVA_SUCCESS;
        const std::string log =
            output_of([&] { gpuStatus = zova_gpu_decoder_decode_frame(&d.gpu, 0); });
        EXPECT_EQ(gpuStatus, c.cpuFails ? cpuStatus : ZOVA_ERROR_INVALID_INPUT);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        if (c.cpuFails) {
            EXPECT_EQ(log.find("predictive brick in an I-frame"), std::string::npos) << log;
        }
    }
}

}  // namespace

namespace {

// A map of 16.8 million cells: the bitmap scan takes three levels of block
// sums (1,028, then 3, then 1 workgroups) and the map clear two dispatch
// dimensions. Three bricks sit at the first, a middle and the last cell.
TEST(GpuFrameDecoder, MatchesCpuOnHugeMaps) {
    ZOVA_REQUIRE_GPU();
    const ClipPlan plan{1, 1, 1, 1, gpu_test::params(1, ZOVA_MOTION_VECTORS_OFF)};
    const auto clip = read_all(encode_clip("gpu_huge", plan, dense));
    ZOVAfileHeader header = zova::header_from_bytes(clip.data());
    header.width = header.height = 8 * 256;
    header.depth = 8 * 257;
    const uint64_t cells = uint64_t{256} * 256 * 257;
    const uint64_t words = (cells + 31) / 32;
    const uint64_t at[3] = {0, 8000001, cells - 1};
    // A full brick of one colour: four runs of 127 and one of 4, one
    // centroid, 512 assignments.
    std::vector<uint8_t> brick = {0xFF, 0xFF, 0xFF, 0xFF, 0x84, 1, 10, 20, 30};
    brick.resize(brick.size() + 512, 0);
    std::vector<uint8_t> payload(4 * words, 0);
    for (uint64_t m : at)
        payload[m / 8] |= static_cast<uint8_t>(1u << (m % 8));
    for (int j = 0; j < 3; j++) {
        const uint16_t handle = static_cast<uint16_t>(brick.size() | ZOVA_BRICK_HANDLE_INTRA);
        payload.push_back(static_cast<uint8_t>(handle));
        payload.push_back(static_cast<uint8_t>(handle >> 8));
    }
    for (int j = 0; j < 3; j++) {
        brick[6] = static_cast<uint8_t>(10 + j);
        payload.insert(payload.end(), brick.begin(), brick.end());
    }
    const auto file = gpu_test::build_file(header, {{0, 3, payload}});
    const gpu_test::Comparison c = compare_all(file);
    EXPECT_EQ(c.frames, 1);
    EXPECT_EQ(c.maxBricks, 3u);
    ASSERT_EQ(zova::gpu::plan_scan(words).count, 3u);
}

}  // namespace

namespace {

// The frames decoded to reach k follow the decoders' one rule: the frame on
// the GPU is reused, decoding goes on from it within its group of pictures,
// and a frame of unknown type or a P-frame without an I-frame before it fails
// where it is decoded, with the CPU decoder's lines.
TEST(GpuFrameDecoder, FollowsTheDecodersFrameOrder) {
    ZOVA_REQUIRE_GPU();
    const ClipPlan plan{4, 4, 4, 4, gpu_test::params(4, ZOVA_MOTION_VECTORS_FAST)};
    const auto clip = read_all(encode_clip("gpu_order", plan, scene));
    {
        gpu_test::Decoders d(clip);
        ASSERT_TRUE(d.ok);
        const ZOVAgpuDecoderState& s = *d.gpu.state;
        ASSERT_EQ(zova_gpu_decoder_decode_frame(&d.gpu, 2), ZOVA_SUCCESS);
        const int current = s.current;
        ASSERT_EQ(s.frames[current].frameIdx, 2);
        ASSERT_EQ(s.frames[1 - current].frameIdx, 1);
        // Held: nothing is decoded, the two frames stay where they are.
        ASSERT_EQ(zova_gpu_decoder_decode_frame(&d.gpu, 2), ZOVA_SUCCESS);
        EXPECT_EQ(s.current, current);
        EXPECT_EQ(s.frames[1 - current].frameIdx, 1);
        // The next frame alone.
        ASSERT_EQ(zova_gpu_decoder_decode_frame(&d.gpu, 3), ZOVA_SUCCESS);
        EXPECT_EQ(s.current, 1 - current);
        EXPECT_EQ(s.frames[current].frameIdx, 2);
    }

    const ZOVAfileHeader header = zova::header_from_bytes(clip.data());
    const std::vector<gpu_test::Record> records = gpu_test::read_records(clip);
    ASSERT_EQ(records.size(), 4u);
    struct Case {
        const char* types;  // I, P, or X for an unknown type
        uint64_t k;
        uint64_t failing;
    } const cases[] = {{"IPXP", 2, 2}, {"IPXP", 3, 2}, {"PPPP", 2, 0}, {"XPPI", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.types) + " to frame " + std::to_string(c.k));
        std::vector<gpu_test::Record> typed = records;
        for (size_t i = 0; i < typed.size(); i++)
            typed[i].type = c.types[i] == 'I' ? 0 : c.types[i] == 'P' ? 1 : 7;
        const auto file = gpu_test::build_file(header, typed);
        gpu_test::Decoders d(file);
        ASSERT_TRUE(d.ok);
        ZOVAframe unused{};
        const ZOVAframeRef dep{c.failing - 1, &unused};
        ZOVAframe cpu{};
        ZOVAerror cpuStatus = ZOVA_SUCCESS;
        const std::string cpuLog = output_of(
            [&] { cpuStatus = zova_decoder_decode_frame(&d.cpu, c.failing, 1, &dep, &cpu); });
        ASSERT_NE(cpuStatus, ZOVA_SUCCESS);
        ZOVAerror gpuStatus = ZOVA_SUCCESS;
        const std::string gpuLog =
            output_of([&] { gpuStatus = zova_gpu_decoder_decode_frame(&d.gpu, c.k); });
        EXPECT_EQ(gpuStatus, cpuStatus);
        EXPECT_EQ(gpuLog, cpuLog);
    }
}

}  // namespace
