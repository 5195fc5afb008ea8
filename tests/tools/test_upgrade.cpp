/*
 * Checks the upgrade from the legacy format by decoding the same legacy file independently and
 * comparing it with the upgraded one at three levels: header and frame table, decoded voxels and
 * audio, and the exact bytes of each frame's payload. Legacy inputs are made by writing a current
 * file and downgrading its bytes. The legacy decoder exposes the state of the frame it decoded
 * last, so each frame is compared right after its decode and before the next one. A second test
 * checks that a current file is refused and no output appears.
 */
#include <gtest/gtest.h>

#include <zova/range_coder.h>
#include <zova/tools.h>

#include "core/resources.hpp"
#include "frame/map_walk.hpp"
#include "support/legacy_writer.hpp"
#include "support/log_capture.hpp"
#include "tools/tool_fixture.hpp"

using namespace zova_test;

namespace {

// A version 1.0 file holding the same bricks as a current file of `plan`.
std::string legacy_clip(const std::string& name, const ClipPlan& plan, uint32_t bricksPerGroup) {
    const std::string current = temp_path(name + "_1_1.zova"),
                      legacy = temp_path(name + "_1_0.zova");
    write_clip(current, plan);
    write_all(legacy, zova_legacy::downgrade(read_all(current), bricksPerGroup));
    return legacy;
}

}  // namespace

// Every frame keeps its type, and every brick the bytes and the handle that
// the legacy decoder exposed for its cell, now in map order behind the same
// bitmap; frames and audio decode as the legacy decoder decodes them.
TEST(Upgrade, KeepsEveryBricksBytesHandleAndFrameType) {
    const struct {
        const char* name;
        ZOVAencodingParams params;
        uint32_t bricksPerGroup;
        bool withAudio;
    } cases[] = {{"gop3_fast", params(3), 4, true},
                 {"gop1_off", params(1, ZOVA_MOTION_VECTORS_OFF), 0, false},
                 {"gop5_full", params(5, ZOVA_MOTION_VECTORS_FULL), 1, true}};
    for (const auto& c : cases) {
        ClipPlan plan;
        plan.frames = 7;
        plan.bricks = 3;
        plan.params = c.params;
        if (c.withAudio) {
            plan.audio = audio(2, 25, 2);
            plan.audioPerFrame = 6;
        }
        const std::string in =
            legacy_clip(std::string("upgrade_") + c.name, plan, c.bricksPerGroup);
        const std::string out = temp_path(std::string("upgrade_") + c.name + "_out.zova");
        ASSERT_EQ(zova_file_upgrade(in.c_str(), out.c_str()), ZOVA_SUCCESS) << c.name;

        // Two views of the same output: the raw one gives the undecoded bytes and table entries,
        // the other the frames and audio as the current decoder returns them.
        const RawFile raw(out);
        const DecodedFile upgraded(out);
        ASSERT_TRUE(upgraded.ok) << c.name;
        EXPECT_EQ(raw.header.encodingParams.gopSize, c.params.gopSize);
        EXPECT_EQ(raw.header.encodingParams.motionVectors, c.params.motionVectors);

        ZOVAdecoderLegacy legacy;
        ASSERT_EQ(zova_decoder_legacy_create_from_file(&legacy, in.c_str()), ZOVA_SUCCESS);
        // The loop below indexes the upgraded file's table and frames with the legacy frame count,
        // so a mismatch has to stop the test here.
        ASSERT_EQ(raw.header.frameCount, legacy.common.frameCount);
        ZOVAframe previous{};
        for (uint64_t k = 0; k < legacy.common.frameCount; k++) {
            ZOVAframe frame;
            // For k = 0 the index k - 1 wraps around, but the reference count passed below is then
            // 0. Later frames get exactly one reference, the frame before.
            const ZOVAframeRef ref{k - 1, &previous};
            ASSERT_EQ(zova_decoder_legacy_decode_frame(&legacy, k, k > 0, &ref, &frame),
                      ZOVA_SUCCESS);
            // The old frame may go only now, since the decode above used it as its reference.
            // `previous` then takes over the new frame's storage, so `frame` must not be destroyed
            // as well; the last one is released after the loop.
            zova_frame_destroy(&previous);
            previous = frame;
            EXPECT_EQ(raw.frameTable[k] >> ZOVA_FRAME_TYPE_SHIFT, legacy.lastFrameType) << k;
            EXPECT_TRUE(same_voxels(upgraded.frames[k], frame)) << c.name << " frame " << k;

            // The record's payload, range decoded.
            const uint64_t at = raw.frameTable[k] & ZOVA_FRAME_OFFSET_MASK;
            const uint32_t numBricks = raw.at<uint32_t>(at);
            EXPECT_EQ(numBricks, legacy.lastNumBricks);
            zova::ScopedWriter payload;
            ASSERT_EQ(zova_buffer_writer_create(&payload.w, 0), ZOVA_SUCCESS);
            ASSERT_EQ(
                zova_rc_decode(raw.bytes.size() - at - 4, raw.bytes.data() + at + 4, &payload.w),
                ZOVA_SUCCESS);
            const uint8_t* p = payload.w.buf;
            const uint64_t bitmapBytes = 4 * legacy.encodedMapWords;
            std::vector<uint8_t> expected;  // bitmap, handles, encodings
            const auto* map = reinterpret_cast<const uint8_t*>(legacy.encodedMap);
            expected.insert(expected.end(), map, map + bitmapBytes);
            // The payload holds all handles before all encodings, so for two bricks the order is
            // h0 h1 d0 d1. Encodings are gathered separately during the single walk and appended
            // afterwards.
            std::vector<uint8_t> encodings;
            zova::for_each_cell(frame.width, frame.height, frame.depth,
                                [&](uint32_t, uint32_t, uint32_t, uint32_t cell) {
                                    // One bit per cell, 32 to a word: cell 26 is bit 26 of word 0,
                                    // and cell 33 would be bit 1 of word 1. Empty cells add
                                    // neither a handle nor an encoding.
                                    if (!(legacy.encodedMap[cell / 32] >> (cell % 32) & 1u))
                                        return;
                                    const uint16_t h = legacy.brickHandlesByCell[cell];
                                    // Handles are stored low byte first, so 0x0123 becomes 23 01.
                                    // The masked part of the handle is the encoding's length in
                                    // bytes.
                                    expected.push_back(static_cast<uint8_t>(h));
                                    expected.push_back(static_cast<uint8_t>(h >> 8));
                                    const uint8_t* data = legacy.brickDataByCell[cell];
                                    encodings.insert(encodings.end(), data,
                                                     data + (h & ZOVA_BRICK_HANDLE_LENGTH_MASK));
                                });
            expected.insert(expected.end(), encodings.begin(), encodings.end());
            EXPECT_EQ(std::vector<uint8_t>(p, p + payload.w.len), expected)
                << c.name << " frame " << k;
        }
        zova_frame_destroy(&previous);
        ZOVAaudio a;
        const uint64_t total = zova_decoder_legacy_audio_frames(&legacy);
        if (total > 0) {
            ASSERT_EQ(
                zova_decoder_legacy_decode_audio(&legacy, &a, 0, total, ZOVA_AUDIO_FORMAT_RAW),
                ZOVA_SUCCESS);
            const auto* bytes = static_cast<const uint8_t*>(a.data);
            EXPECT_EQ(upgraded.audio,
                      std::vector<uint8_t>(bytes, bytes + total * upgraded.audio_frame_bytes()));
            zova_decoder_legacy_free_audio(&legacy, &a);
        }
        // Without this check, a file that lost its audio during the downgrade would skip the
        // comparison above unnoticed.
        EXPECT_EQ(upgraded.audio.empty(), !c.withAudio);
        zova_decoder_legacy_destroy(&legacy);
    }
}

TEST(Upgrade, CurrentFilesAreRefusedBeforeAnythingIsWritten) {
    const std::string in = temp_path("upgrade_current.zova");
    ClipPlan plan;
    plan.frames = 1;
    write_clip(in, plan);
    const std::string out = temp_path("upgrade_current_out.zova");
    // A file left by an earlier run would make the final existence check fail, so it is removed
    // first.
    std::remove(out.c_str());
    ZOVAerror status;
    const std::string log = output_of([&] { status = zova_file_upgrade(in.c_str(), out.c_str()); });
    EXPECT_EQ(status, ZOVA_ERROR_INVALID_INPUT);
    EXPECT_NE(log.find("expected 1.0.0.0 but got 1.1.0.3"), std::string::npos) << log;
    EXPECT_FALSE(file_exists(out));
}
