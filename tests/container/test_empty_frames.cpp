// Frames with no filled voxel: a video may start, end or consist of them, and
// a single-frame file may hold one, down to a frame of no cell at all.
#include <gtest/gtest.h>
#include <zova/decoder.h>
#include <zova/encoder.h>
#include <zova/range_coder.h>

#include <string>
#include <vector>

#include "container/file_fixture.hpp"
#include "support/log_capture.hpp"

using namespace zova_test;

namespace {

// The range-decoded payload of frame k of a finished file.
std::vector<uint8_t> frame_payload(const RawFile& file, size_t k) {
    const uint64_t offset = file.frameTable[k] & ZOVA_FRAME_OFFSET_MASK;
    ZOVAbufferWriter payload;
    zova_buffer_writer_create(&payload, 0);
    EXPECT_EQ(
        zova_rc_decode(file.bytes.size() - offset - 4, file.bytes.data() + offset + 4, &payload),
        ZOVA_SUCCESS);
    std::vector<uint8_t> bytes(payload.buf, payload.buf + payload.len);
    zova_buffer_writer_destroy(&payload);
    return bytes;
}

// Encodes frames of `bricks`^3 bricks, empty where `pattern` has an 'E', with
// `audioPerFrame` counting audio frames after each, and checks that both
// decoder sources give back the encoder's reconstruction and the audio.
void round_trip(const std::string& pattern, uint32_t gop, uint32_t mv, bool withAudio) {
    SCOPED_TRACE(pattern + " gop " + std::to_string(gop) + " mv " + std::to_string(mv));
    constexpr uint32_t kBricks = 3;
    constexpr uint64_t kAudioPerFrame = 7;
    const std::string path = temp_path("empty_frames.zova");
    const ZOVAaudioParams a = withAudio ? audio(2, 10, 2) : ZOVAaudioParams{};
    std::vector<ZOVAframe> recon;
    std::vector<uint8_t> pcm;
    {
        ZOVAencoder enc;
        ASSERT_EQ(zova_encoder_create(&enc, 8 * kBricks, 8 * kBricks, 8 * kBricks, 30.0f,
                                      params(gop, mv), a, path.c_str()),
                  ZOVA_SUCCESS);
        for (size_t t = 0; t < pattern.size(); t++) {
            OwnedFrame f(kBricks, kBricks, kBricks);
            if (pattern[t] != 'E')
                fill_scene(&f.f, kBricks, static_cast<int>(t));
            ASSERT_EQ(zova_encoder_encode_frame(&enc, &f.f), ZOVA_SUCCESS) << "frame " << t;
            recon.emplace_back();
            ASSERT_EQ(zova_frame_clone(&enc.lastFrame, &recon.back()), ZOVA_SUCCESS);
            if (withAudio) {
                std::vector<uint8_t> chunk(kAudioPerFrame * 4);
                for (auto& b : chunk)
                    b = static_cast<uint8_t>(pcm.size() * 7 + 1), pcm.push_back(b);
                ASSERT_EQ(zova_encoder_accept_audio_frames(&enc, chunk.data(), kAudioPerFrame),
                          ZOVA_SUCCESS);
            }
        }
        ASSERT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);
    }

    const RawFile file(path);
    ASSERT_EQ(file.frameTable.size(), pattern.size());
    for (size_t k = 0; k < pattern.size(); k++) {
        const uint64_t type = file.frameTable[k] >> ZOVA_FRAME_TYPE_SHIFT;
        const bool intra = gop != 0 ? k % gop == 0 : k == 0;
        EXPECT_EQ(type, intra ? ZOVA_FRAME_TYPE_INTRA : ZOVA_FRAME_TYPE_PREDICTIVE) << k;
        const auto payload = frame_payload(file, k);
        const uint32_t numBricks = file.at<uint32_t>(file.frameTable[k] & ZOVA_FRAME_OFFSET_MASK);
        if (pattern[k] == 'E') {
            // The record is a count of 0 and the bitmap alone: one word, all clear.
            EXPECT_EQ(numBricks, 0u) << k;
            EXPECT_EQ(payload, std::vector<uint8_t>(4, 0)) << k;
        } else if (k > 0 && pattern[k - 1] == 'E') {
            // After an empty frame there is nothing to predict from: every brick is intra.
            for (uint32_t j = 0; j < numBricks; j++) {
                uint16_t handle;
                std::memcpy(&handle, payload.data() + 4 + 2 * j, 2);
                EXPECT_TRUE(handle & ZOVA_BRICK_HANDLE_INTRA) << k << " brick " << j;
            }
        }
    }

    const std::vector<uint8_t> bytes = read_all(path);
    for (bool fromMemory : {false, true}) {
        ZOVAdecoder dec;
        ASSERT_EQ(fromMemory ? zova_decoder_create_from_mem(&dec, bytes.size(), bytes.data())
                             : zova_decoder_create_from_file(&dec, path.c_str()),
                  ZOVA_SUCCESS);
        std::vector<OwnedFrame> frames(pattern.size());
        for (uint64_t k = 0; k < pattern.size(); k++) {
            const ZOVAframeRef ref{k - 1, k > 0 ? &frames[k - 1].f : nullptr};
            ASSERT_EQ(zova_decoder_decode_frame(&dec, k, k > 0, &ref, &frames[k].f), ZOVA_SUCCESS)
                << k;
            EXPECT_TRUE(same_voxels(frames[k].f, recon[k])) << k;
            EXPECT_EQ(zova_frame_get_num_bricks(&frames[k].f),
                      pattern[k] == 'E' ? 0u : zova_frame_get_num_bricks(&recon[k]));
        }
        EXPECT_EQ(zova_decoder_audio_frames(&dec), pcm.size() / 4);
        if (withAudio) {
            ZOVAaudio raw;
            ASSERT_EQ(
                zova_decoder_decode_audio(&dec, &raw, 0, pcm.size() / 4, ZOVA_AUDIO_FORMAT_RAW),
                ZOVA_SUCCESS);
            EXPECT_EQ(0, std::memcmp(raw.data, pcm.data(), pcm.size()));
            zova_decoder_free_audio(&dec, &raw);
        }
        zova_decoder_destroy(&dec);
    }
    for (auto& f : recon)
        zova_frame_destroy(&f);
}

}  // namespace

TEST(EmptyFrames, VideosRoundTripInEveryPositionGopAndMode) {
    const char* patterns[] = {"E", "EEE", "E..", "..E", ".E.E.."};
    int n = 0;
    for (const char* pattern : patterns)
        for (uint32_t gop : {1u, 3u, 30u})
            for (uint32_t mv :
                 {ZOVA_MOTION_VECTORS_OFF, ZOVA_MOTION_VECTORS_FAST, ZOVA_MOTION_VECTORS_FULL})
                round_trip(pattern, gop, mv, n++ % 2 == 0);
    // A GOP size of 0 codes every later frame as a P-frame, across empty ones too.
    round_trip(".EE.", 0, ZOVA_MOTION_VECTORS_FULL, true);
}

TEST(EmptyFrames, SingleFrameFilesRoundTrip) {
    const struct {
        uint32_t w, h, d;
        uint64_t fileSize;  // 0 where it depends on the coder's table
    } cases[] = {
        {1, 1, 1, 0},        {2, 2, 2, 0},
        {5, 3, 7, 0},         // 105 cells: a bitmap of four words
        {0, 0, 0, 16 + 518},  // no cell: the payload is the stream of 0 buffers
        {0, 4, 4, 16 + 518}, {3, 2, 0, 16 + 518},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d));
        OwnedFrame empty(c.w, c.h, c.d);
        const std::string path = temp_path("empty.zvf");
        ASSERT_EQ(zova_frame_save(&empty.f, path.c_str()), ZOVA_SUCCESS);
        const auto bytes = read_all(path);
        ASSERT_GE(bytes.size(), 16u + 518u);
        const uint32_t header[4] = {c.w, c.h, c.d, 0};
        EXPECT_EQ(0, std::memcmp(bytes.data(), header, 16));
        if (c.fileSize != 0) {
            EXPECT_EQ(bytes.size(), c.fileSize);
        }
        ZOVAbufferWriter payload;
        zova_buffer_writer_create(&payload, 0);
        ASSERT_EQ(zova_rc_decode(bytes.size() - 16, bytes.data() + 16, &payload), ZOVA_SUCCESS);
        const uint64_t cells = uint64_t{c.w} * c.h * c.d;
        EXPECT_EQ(std::vector<uint8_t>(payload.buf, payload.buf + payload.len),
                  std::vector<uint8_t>(4 * ((cells + 31) / 32), 0));
        zova_buffer_writer_destroy(&payload);

        OwnedFrame loaded;
        ASSERT_EQ(zova_frame_load(path.c_str(), &loaded.f), ZOVA_SUCCESS);
        EXPECT_EQ(loaded.f.width, c.w);
        EXPECT_EQ(loaded.f.height, c.h);
        EXPECT_EQ(loaded.f.depth, c.d);
        EXPECT_EQ(loaded.f.bricksCap, 1u);
        EXPECT_EQ(zova_frame_get_num_bricks(&loaded.f), 0u);
        // The loaded frame is editable: a voxel set in it grows the pool.
        if (cells != 0) {
            ASSERT_EQ(zova_frame_set_voxel(&loaded.f, 0, 0, 0, rgb(1, 2, 3)), ZOVA_SUCCESS);
            EXPECT_EQ(zova_frame_get_num_bricks(&loaded.f), 1u);
        }
    }
}
