#include <gtest/gtest.h>

#include <zova/decoder.h>

#include "container/file_fixture.hpp"
#include "container/frame_cursor.hpp"

using namespace zova_test;

namespace {

struct OpenFile {
    ZOVAdecoder d{};
    explicit OpenFile(const std::string& path) {
        EXPECT_EQ(zova_decoder_create_from_file(&d, path.c_str()), ZOVA_SUCCESS);
    }
    ~OpenFile() { zova_decoder_destroy(&d); }
};

// Decodes frame k through the cursor and checks it against the encoder's reconstruction.
void expect_frame(zova::FrameCursor& cursor, const EncodedClip& clip, uint64_t k) {
    OwnedFrame out;
    ASSERT_EQ(cursor.decode(k, &out.f), ZOVA_SUCCESS) << "frame " << k;
    EXPECT_TRUE(same_voxels(out.f, clip.recon[k])) << "frame " << k;
}

}  // namespace

// I-frames at 0, 4 and 8 of 10.
TEST(FrameCursor, InOrderCostsOneDecodePerFrame) {
    const EncodedClip clip("cursor_order.zova", 2, 10, params(4));
    OpenFile file(clip.path);
    zova::FrameCursor cursor(&file.d);
    for (uint64_t k = 0; k < 10; k++)
        expect_frame(cursor, clip, k);
    EXPECT_EQ(cursor.frames_decoded(), 10u);
}

TEST(FrameCursor, RandomAccessDecodesFromThePreviousIFrameOrTheKeptFrame) {
    const EncodedClip clip("cursor_seek.zova", 2, 10, params(4));
    OpenFile file(clip.path);
    zova::FrameCursor cursor(&file.d);
    // {frame, decodes it costs}: 6 from I-frame 4; 7 from the kept 6; 2 from 0;
    // 8 alone; 3 from 0 (8 was kept, 2 was not); 3 again, as nothing depends on
    // it and it was not kept; 0 alone; 9 from 8; 5 from 4, kept for 6, so 5 again
    // is a copy.
    const struct {
        uint64_t frame, cost;
    } steps[] = {{6, 3}, {7, 1}, {2, 3}, {8, 1}, {3, 4}, {3, 4}, {0, 1}, {9, 2}, {5, 2}, {5, 0}};
    for (const auto& s : steps) {
        const uint64_t before = cursor.frames_decoded();
        expect_frame(cursor, clip, s.frame);
        EXPECT_EQ(cursor.frames_decoded() - before, s.cost) << "frame " << s.frame;
    }
}

TEST(FrameCursor, CallersFrameIsItsOwn) {
    const EncodedClip clip("cursor_own.zova", 2, 4, params(30));
    OpenFile file(clip.path);
    zova::FrameCursor cursor(&file.d);
    OwnedFrame first;
    ASSERT_EQ(cursor.decode(0, &first.f), ZOVA_SUCCESS);
    // Scribbling over the caller's frame must not reach frame 1's reference.
    for (uint64_t x = 0; x < 16; x++)
        for (uint64_t y = 0; y < 16; y++)
            ASSERT_EQ(zova_frame_set_voxel(&first.f, x, y, 0, rgb(1, 2, 3)), ZOVA_SUCCESS);
    expect_frame(cursor, clip, 1);
    expect_frame(cursor, clip, 3);
}

TEST(FrameCursor, PastTheEndFails) {
    const EncodedClip clip("cursor_end.zova", 1, 2, params(30));
    OpenFile file(clip.path);
    zova::FrameCursor cursor(&file.d);
    ZOVAframe out;
    EXPECT_EQ(cursor.decode(2, &out), ZOVA_ERROR_INVALID_INPUT);
    expect_frame(cursor, clip, 1);
}
