// Pins the exact bytes that the encoder and the single-frame save write for
// fixed inputs, so that any change to the payload pipeline that would alter
// an existing file shows up here.
#include <gtest/gtest.h>
#include <zova/encoder.h>
#include <zova/frame.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../bench/video_scene.hpp"
#include "core/thread_count.hpp"
#include "file_fixture.hpp"
#include "support/thread_counts.hpp"

using namespace zova_test;

namespace {

// Guards the file format by comparing the size and a 64-bit hash of whole written files with
// recorded values. Each test builds a fixed scene, writes it through the encoder or the
// single-frame save, reads the file back and hashes it byte by byte. The inputs must stay
// deterministic, since a change in the scene helpers alters the results just as a change in the
// codecs does. The single-frame and benchmark tests repeat the write on several thread counts
// against the same recorded values.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) {
        // XOR comes before the multiplication; swapping the two steps gives a different hash and
        // would invalidate all the recorded values.
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

TEST(FileBytes, VideosAreUnchanged) {
    const struct {
        uint32_t bricks;
        int frames;
        uint32_t gop;
        uint32_t mv;
        bool withAudio;
        uint64_t size;
        uint64_t hash;
    } cases[] = {
        {4, 5, 1, ZOVA_MOTION_VECTORS_OFF, false, 32637, 0x873aa14a4df5ef6full},
        {4, 7, 3, ZOVA_MOTION_VECTORS_FAST, true, 30895, 0x60844be4b0737f5full},
        {4, 6, 30, ZOVA_MOTION_VECTORS_FULL, false, 19370, 0xbb8ef3ba5b9875caull},
        {5, 4, 0, ZOVA_MOTION_VECTORS_FAST, true, 18961, 0x02439b3354cb38c0ull},
    };
    for (const auto& c : cases) {
        // Without audio the clip gets a zeroed parameter record and a count of 0.
        const ZOVAaudioParams a = c.withAudio ? audio(2, 100, 2) : ZOVAaudioParams{};
        const EncodedClip clip("bytes.zova", c.bricks, c.frames, params(c.gop, c.mv), a,
                               c.withAudio ? 37 : 0);
        const auto bytes = read_all(clip.path);
        // The size is checked apart from the hash, so a failure shows whether the length changed
        // or only the content. The GOP size and motion mode printed with it identify the row.
        EXPECT_EQ(bytes.size(), c.size) << c.gop << " " << c.mv;
        EXPECT_EQ(fnv1a(bytes), c.hash) << c.gop << " " << c.mv;
    }
}

TEST(FileBytes, SingleFrameFilesAreUnchanged) {
    const struct {
        uint32_t w, h, d;
        int t;
        uint64_t size;
        uint64_t hash;
    } cases[] = {
        {4, 3, 5, 2, 4787, 0x251f733081863281ull},
        {4, 4, 4, 1, 4698, 0x0d305271faa37a90ull},
        {1, 1, 1, 0, 829, 0x2587b0df8e5f7773ull},
    };
    for (const auto& c : cases) {
        OwnedFrame f(c.w, c.h, c.d);
        fill_scene(&f.f, c.w, c.t);
        const std::string path = temp_path("bytes.zvf");
        for (uint32_t threads : kThreadCounts) {
            // Lives for one pass of the loop, so each save runs under its own count.
            const zova::ScopedThreadCount count(threads);
            ASSERT_EQ(zova_frame_save(&f.f, path.c_str()), ZOVA_SUCCESS);
            const auto bytes = read_all(path);
            EXPECT_EQ(bytes.size(), c.size) << threads;
            EXPECT_EQ(fnv1a(bytes), c.hash) << threads;
        }
    }
}

// The benchmark scene at full size, encoded as the video benchmark does, on
// every thread count: the count must not reach the file.
TEST(FileBytes, BenchmarkSceneIsUnchangedForEveryThreadCount) {
    // The frames are built once and shared by all the passes, so the thread count is the only
    // thing that differs between the files.
    std::vector<ZOVAframe> frames(bench_scene::kFrames);
    for (int t = 0; t < bench_scene::kFrames; t++)
        bench_scene::make_frame(&frames[t], t);
    ZOVAencodingParams p{};
    p.gopSize = 30;
    p.motionVectors = ZOVA_MOTION_VECTORS_FAST;
    p.vqRangeCutoff = 0.05f;
    p.vqMaxCentroids = 255;
    const std::string path = temp_path("bench_scene.zova");
    for (uint32_t threads : kThreadCounts) {
        ZOVAencoder enc;
        ASSERT_EQ(
            zova_encoder_create(&enc, bench_scene::kVoxels, bench_scene::kVoxels,
                                bench_scene::kVoxels, 30.0f, p, ZOVAaudioParams{}, path.c_str()),
            ZOVA_SUCCESS);
        // Set after create and before the first frame, so the whole clip is encoded with this
        // count.
        ASSERT_EQ(zova_encoder_set_thread_count(&enc, threads), ZOVA_SUCCESS);
        for (const ZOVAframe& f : frames)
            ASSERT_EQ(zova_encoder_encode_frame(&enc, &f), ZOVA_SUCCESS);
        // The file must be finished before it is read back, or the bytes compared would not be
        // those of a complete file.
        ASSERT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);
        const auto bytes = read_all(path);
        EXPECT_EQ(bytes.size(), 7864360u) << threads;
        EXPECT_EQ(fnv1a(bytes), 0x2c24bfab93599217ull) << threads;
    }
    // The vector holds plain records, so each frame has to be destroyed by hand.
    for (ZOVAframe& f : frames)
        zova_frame_destroy(&f);
}
