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
zova::SharedFrame expect_frame(zova::FrameCursor& cursor, const EncodedClip& clip, uint64_t k) {
    zova::SharedFrame out;
    EXPECT_EQ(cursor.decode(k, &out), ZOVA_SUCCESS) << "frame " << k;
    if (out) {
        EXPECT_TRUE(same_voxels(*out, clip.recon[k])) << "frame " << k;
    }
    return out;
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
    // is the kept frame itself.
    const struct {
        uint64_t frame, cost;
    } steps[] = {{6, 3}, {7, 1}, {2, 3}, {8, 1}, {3, 4}, {3, 4}, {0, 1}, {9, 2}, {5, 2}, {5, 0}};
    for (const auto& s : steps) {
        const uint64_t before = cursor.frames_decoded();
        expect_frame(cursor, clip, s.frame);
        EXPECT_EQ(cursor.frames_decoded() - before, s.cost) << "frame " << s.frame;
    }
}

// In order, the caller gets the very frame the cursor keeps for the next
// decode, and the frame outlives the cursor's use of it.
TEST(FrameCursor, SharesTheKeptFrameInsteadOfCopying) {
    const EncodedClip clip("cursor_share.zova", 2, 4, params(30));
    OpenFile file(clip.path);
    zova::FrameCursor cursor(&file.d);
    const zova::SharedFrame first = expect_frame(cursor, clip, 0);
    EXPECT_EQ(first.use_count(), 2);
    const zova::SharedFrame again = expect_frame(cursor, clip, 0);
    EXPECT_EQ(again.get(), first.get());
    const zova::SharedFrame last = expect_frame(cursor, clip, 3);
    EXPECT_EQ(first.use_count(), 2) << "the cursor let go of frame 0";
    EXPECT_EQ(last.use_count(), 1) << "nothing follows the last frame";
    EXPECT_TRUE(same_voxels(*first, clip.recon[0]));
}

TEST(FrameCursor, PastTheEndFails) {
    const EncodedClip clip("cursor_end.zova", 1, 2, params(30));
    OpenFile file(clip.path);
    zova::FrameCursor cursor(&file.d);
    zova::SharedFrame out;
    EXPECT_EQ(cursor.decode(2, &out), ZOVA_ERROR_INVALID_INPUT);
    EXPECT_EQ(out, nullptr);
    expect_frame(cursor, clip, 1);
}
