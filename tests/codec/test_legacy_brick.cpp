// Version 1.0 bricks: the type byte, signed motion vector bytes rewritten in
// place into the current form, and the failures.
#include <gtest/gtest.h>
#include <zova/codec.h>

#include "codec/codec_support.hpp"
#include "support/log_capture.hpp"

using namespace codec_test;
using zova_test::error_line;
using zova_test::output_of;

namespace {

struct LegacyDecoded {
    ZOVAerror status;
    uint8_t isIntra;
    uint64_t consumed;
    ZOVAbrick brick;
    std::string log;
};

// Decodes `bytes` in place (they may be rewritten) at brick position (bx, 0, 0).
LegacyDecoded decode_legacy(Bytes& bytes, const ZOVAframe* prev, uint32_t bx = 0) {
    ZOVAbufferReader in;
    zova_buffer_reader_create(&in, bytes.data(), bytes.size());
    LegacyDecoded d{};
    // 0xEE is neither 0 nor 1, so a check can tell a flag the decoder wrote from one it left
    // alone, as the "no bytes" case expects.
    d.isIntra = 0xEE;
    d.log = output_of(
        [&] { d.status = zova_brick_decode_legacy(&in, &d.brick, bx, 0, 0, prev, &d.isIntra); });
    d.consumed = in.readPos;
    return d;
}

// A 2 x 1 x 1 brick frame whose brick 0 is full of one colour.
struct PrevFrame {
    ZOVAframe f{};
    PrevFrame() {
        EXPECT_EQ(zova_frame_create(&f, 2, 1, 1), ZOVA_SUCCESS);
        // i counts x fastest, then y, then z: i = 75 is x 3, y 1, z 1. Brick 1 is never filled.
        for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++)
            EXPECT_EQ(zova_frame_set_voxel(&f, i & 7, (i >> 3) & 7, i >> 6, rgba(10, 20, 30)),
                      ZOVA_SUCCESS);
    }
    ~PrevFrame() { zova_frame_destroy(&f); }
};

// A predictive encoding without occupancy or colour changes: vector bytes,
// five runs of "no flip", one zero centroid and `filled` assignments.
Bytes unchanged_predictive(uint8_t mx, uint8_t my, uint8_t mz, uint32_t filled) {
    // The runs cover the brick exactly, 4 * 127 + 4 = 512. `filled` has to equal the number of
    // filled voxels in the region the vector points to, since each of them takes one index byte,
    // here 0.
    const uint8_t head[] = {mx, my, mz, 0x7F, 0x7F, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x00, 0x00, 0x07};
    Bytes b(sizeof(head) + filled, 0x00);
    std::memcpy(b.data(), head, sizeof(head));
    return b;
}

// Version 1.0 stores a component as a signed byte, the current form as the component plus 128, so
// flipping the top bit converts one into the other: -1 goes from 0xFF to 0x7F, and -128 from 0x80
// to 0x00. The test checks the rewritten bytes, then decodes them again with the current decoder.
TEST(LegacyBrick, PredictiveVectorBytesBecomeTheCurrentForm) {
    PrevFrame prev;
    struct Case {
        uint32_t bx;
        uint8_t mx, my, mz;  // as stored in version 1.0 (signed)
        uint32_t filled;     // voxels of the source region
    };
    // (-1, 0, -128) leaves the frame entirely; (-1, 0, 0) from brick 1 takes
    // one plane of brick 0.
    const Case cases[] = {{0, 0xFF, 0x00, 0x80, 0}, {1, 0xFF, 0x00, 0x00, 64}};
    for (const Case& c : cases) {
        Bytes legacy{ZOVA_LEGACY_BRICK_PREDICTIVE};
        const Bytes body = unchanged_predictive(c.mx, c.my, c.mz, c.filled);
        legacy.insert(legacy.end(), body.begin(), body.end());
        const LegacyDecoded d = decode_legacy(legacy, &prev.f, c.bx);
        ASSERT_EQ(d.status, ZOVA_SUCCESS) << d.log;
        EXPECT_EQ(d.isIntra, 0);
        EXPECT_EQ(d.consumed, legacy.size());
        const Bytes rewritten{static_cast<uint8_t>(c.mx ^ 0x80), static_cast<uint8_t>(c.my ^ 0x80),
                              static_cast<uint8_t>(c.mz ^ 0x80)};
        EXPECT_EQ(Bytes(legacy.begin() + 1, legacy.begin() + 4), rewritten);
        EXPECT_EQ(zova_brick_get_num_voxels(&d.brick), c.filled);

        // The bytes after the type byte are now a current encoding of the same brick.
        ZOVAbufferReader in;
        zova_buffer_reader_create(&in, legacy.data() + 1, legacy.size() - 1);
        // Starts uninitialised, so the comparison below also needs the decoder to write all 512
        // voxels.
        ZOVAbrick again;
        ASSERT_EQ(zova_brick_decode_predictive(&in, &again, c.bx, 0, 0, &prev.f), ZOVA_SUCCESS);
        EXPECT_EQ(std::memcmp(&again, &d.brick, sizeof(ZOVAbrick)), 0);
        EXPECT_EQ(in.readPos, legacy.size() - 1);
    }
    // The Part's example bytes.
    Bytes example{ZOVA_LEGACY_BRICK_PREDICTIVE};
    const Bytes body = unchanged_predictive(0xFF, 0x00, 0x80, 0);
    example.insert(example.end(), body.begin(), body.end());
    ASSERT_EQ(decode_legacy(example, &prev.f).status, ZOVA_SUCCESS);
    EXPECT_EQ(Bytes(example.begin() + 1, example.begin() + 4), (Bytes{0x7F, 0x80, 0x00}));
}

TEST(LegacyBrick, IntraBrickIsLeftUnchanged) {
    ZOVAbrick b = empty_brick();
    for (uint32_t i = 0; i < 300; i += 3)
        b.voxels[i] = rgba(i % 256, 40, 200 - i % 100);
    const Bytes intra = encode_intra(b, 16, 0.02f);
    Bytes legacy{ZOVA_LEGACY_BRICK_INTRA};
    legacy.insert(legacy.end(), intra.begin(), intra.end());
    const Bytes before = legacy;
    // An intra brick refers to no other frame, so a null previous frame has to be accepted here.
    const LegacyDecoded d = decode_legacy(legacy, nullptr);
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    EXPECT_EQ(d.isIntra, 1);
    EXPECT_EQ(d.consumed, legacy.size());
    EXPECT_EQ(legacy, before);
    const Decoded current = decode_intra(intra);
    EXPECT_EQ(std::memcmp(&current.brick, &d.brick, sizeof(ZOVAbrick)), 0);
}

// The flag shows how far decoding got before it failed: untouched when the type byte is missing, 1
// once an intra type has been read, 0 for a predictive or unknown type.
TEST(LegacyBrick, Failures) {
    PrevFrame prev;
    struct Case {
        const char* name;
        Bytes bytes;
        const ZOVAframe* prev;
        ZOVAerror status;
        uint8_t isIntra;
        std::string log;
    };
    Bytes truncated{ZOVA_LEGACY_BRICK_PREDICTIVE};
    const Bytes body = unchanged_predictive(0x00, 0x00, 0x00, 512);
    // The zero vector at brick 0 selects all 512 filled voxels, so dropping the last byte leaves
    // 511 indices for 512 voxels.
    truncated.insert(truncated.end(), body.begin(), body.end() - 1);
    const uint8_t intraHead[] = {
        ZOVA_LEGACY_BRICK_INTRA, 0xFF, 0xFF, 0xFF, 0xFF, 0x84, 0x01, 9, 9, 9};
    // Four runs of 127 and one of 4 fill all 512 voxels. With the count and one three-byte
    // centroid the head is 10 bytes, and 512 indices follow.
    Bytes badCentroid(sizeof(intraHead) + 512, 0x00);
    std::memcpy(badCentroid.data(), intraHead, sizeof(intraHead));
    // Byte 12 is the third index, after those at 10 and 11. With one centroid only index 0 is
    // valid.
    badCentroid[12] = 1;
    // The predictive case without a frame also ends right after its vector; the missing frame must
    // be reported, not the short data. In "runs past 512" the runs add up to 4 * 127 + 5 = 513.
    const Case cases[] = {
        {"type 2",
         {2, 0x7F},
         &prev.f,
         ZOVA_ERROR_INVALID_INPUT,
         0,
         error_line("invalid brick encoding type")},
        {"no bytes",
         {},
         &prev.f,
         ZOVA_ERROR_FILE_READ,
         0xEE,
         error_line("trying to read past end of buffer")},
        {"predictive without a previous frame",
         {1, 0x00, 0x00, 0x00},
         nullptr,
         ZOVA_ERROR_INVALID_ARGUMENTS,
         0,
         error_line("a predictive brick needs the previous frame")},
        {"predictive cut short", truncated, &prev.f, ZOVA_ERROR_FILE_READ, 0,
         error_line("trying to read past end of buffer")},
        {"runs past 512",
         {0, 0xFF, 0xFF, 0xFF, 0xFF, 0x85},
         nullptr,
         ZOVA_ERROR_INVALID_INPUT,
         1,
         error_line("brick bitmap decoding had incorrect number of voxels, possibly corrupted "
                    "data")},
        {"centroid index", badCentroid, nullptr, ZOVA_ERROR_INVALID_INPUT, 1,
         error_line("out of bounds centroid index")},
    };
    for (const Case& c : cases) {
        // A copy, since the cases are const and decode_legacy may rewrite what it is given.
        Bytes bytes = c.bytes;
        const LegacyDecoded d = decode_legacy(bytes, c.prev);
        EXPECT_EQ(d.status, c.status) << c.name;
        EXPECT_EQ(d.isIntra, c.isIntra) << c.name;
        EXPECT_EQ(d.log, c.log) << c.name;
    }
}

}  // namespace
