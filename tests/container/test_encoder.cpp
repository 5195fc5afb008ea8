/*
 * Drives the encoder through its C API and checks the file it writes byte by byte: header, frame
 * table, audio chunks and frame records. Most tests encode generated scenes inside a block, call
 * finish, and only then reopen the path, because the header and tables are checked as finish
 * leaves them. Others look at the live encoder's fields after a refused call or a change of thread
 * count. Frame table entries pack a type above an offset, and following those offsets leads to the
 * records, which are range-decoded and compared with the reconstruction the encoder kept.
 */
#include <gtest/gtest.h>
#include <zova/codec.h>
#include <zova/encoder.h>
#include <zova/range_coder.h>

#include <thread>

#include "container/file_fixture.hpp"
#include "core/thread_count.hpp"
#include "support/log_capture.hpp"
#include "support/thread_counts.hpp"

using namespace zova_test;

namespace {

// Owns one encoder for the length of a scope. The open flag says whether an abort is still owed,
// so a test that stops early at an ASSERT still releases the encoder through the destructor. A
// test that calls the C functions on e directly has to keep open in step itself.
struct Encoder {
    ZOVAencoder e{};
    bool open = false;
    Encoder(const std::string& path, uint32_t voxels, ZOVAencodingParams p,
            ZOVAaudioParams a = {}) {
        // The volume is a cube with its edge given in voxels, and the frame rate is fixed at 30,
        // which the duration check in HeaderAndFrameTypes relies on.
        open = zova_encoder_create(&e, voxels, voxels, voxels, 30.0f, p, a, path.c_str()) ==
               ZOVA_SUCCESS;
        // A constructor cannot use ASSERT, which returns a value-less result, so a failed create
        // is recorded and the test runs on.
        EXPECT_TRUE(open);
    }
    ZOVAerror finish() {
        // Cleared before the call so that the destructor does not abort an encoder already handed
        // to finish.
        open = false;
        return zova_encoder_finish(&e);
    }
    ~Encoder() {
        if (open)
            zova_encoder_abort(&e);
    }
};

// Takes the edge in bricks of 8 voxels, so it must be the encoder's voxel edge divided by 8: 2 for
// an encoder of 16. The ASSERT inside returns from this helper only; the calling test goes on
// after a failure.
void encode_scene(Encoder& enc, uint32_t bricks, int t) {
    OwnedFrame f(bricks, bricks, bricks);
    fill_scene(&f.f, bricks, t);
    ASSERT_EQ(zova_encoder_encode_frame(&enc.e, &f.f), ZOVA_SUCCESS);
}

}  // namespace

TEST(Encoder, HeaderAndFrameTypes) {
    const std::string path = temp_path("gop3.zova");
    {
        // With a GOP of 3, frames 0, 3 and 6 of the seven are intra, which gives the type list 0,
        // 1, 1, 0, 1, 1, 0 expected below.
        Encoder enc(path, 16, params(3));
        for (int t = 0; t < 7; t++)
            encode_scene(enc, 2, t);
        ASSERT_EQ(enc.finish(), ZOVA_SUCCESS);
    }
    const RawFile file(path);
    const ZOVAfileHeader& h = file.header;
    EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.begin() + 4), "avoz");
    EXPECT_EQ(std::vector<uint8_t>(file.bytes.begin() + 4, file.bytes.begin() + 8),
              (std::vector<uint8_t>{3, 0, 1, 1}));
    EXPECT_EQ(h.width, 16u);
    EXPECT_EQ(h.frameCount, 7u);
    EXPECT_FLOAT_EQ(h.framerate, 30.0f);
    // Compared exactly, unlike the frame rate: the stored duration has to be the same
    // single-precision quotient of frame count and rate.
    EXPECT_EQ(h.duration, 7.0f / 30.0f);
    EXPECT_EQ(h.encodingParams.gopSize, 3u);
    EXPECT_EQ(h.audioChunkCount, 0u);
    // Without audio the chunk table is absent and its offset is the end of the file.
    EXPECT_EQ(h.audioChunkTableOffset, file.bytes.size());
    // Each table entry takes 8 bytes, so seven entries fill the last 56 bytes of a file without
    // audio.
    EXPECT_EQ(h.frameTableOffset + 8 * 7, file.bytes.size());
    std::vector<uint64_t> types;
    uint64_t previous = 0;
    for (uint64_t entry : file.frameTable) {
        types.push_back(entry >> ZOVA_FRAME_TYPE_SHIFT);
        const uint64_t offset = entry & ZOVA_FRAME_OFFSET_MASK;
        // Records lie in frame order without sharing a start. Starting from 0 also demands a
        // nonzero offset for the first frame.
        EXPECT_GT(offset, previous);
        previous = offset;
    }
    EXPECT_EQ(types, (std::vector<uint64_t>{0, 1, 1, 0, 1, 1, 0}));
    // The first record follows the 96-byte header directly.
    EXPECT_EQ(file.frameTable[0] & ZOVA_FRAME_OFFSET_MASK, 96u);
}

TEST(Encoder, GopSizeZeroMakesLaterFramesPredictive) {
    const std::string path = temp_path("gop0.zova");
    {
        Encoder enc(path, 16, params(0));
        for (int t = 0; t < 3; t++)
            encode_scene(enc, 2, t);
        ASSERT_EQ(enc.finish(), ZOVA_SUCCESS);
    }
    const RawFile file(path);
    // The type sits in the top byte of the entry, so a shift by 56 leaves it alone without the
    // offset.
    EXPECT_EQ(file.frameTable[0] >> 56, 0u);
    EXPECT_EQ(file.frameTable[1] >> 56, 1u);
    EXPECT_EQ(file.frameTable[2] >> 56, 1u);
}

TEST(Encoder, AudioChunks) {
    // 100 Hz, one 2-byte channel: chunks of 200 bytes.
    const struct {
        // A chunk holds one second, here 100 frames. 250 frames make two full chunks and a rest of
        // 50, which is 100 bytes; exactly 100 frames make one full chunk and no empty one after
        // it. With no audio at all the last-chunk count still reads 100, not 0.
        uint64_t frames;
        std::vector<uint64_t> chunkBytes;
        uint64_t lastFrames;
    } cases[] = {
        {250, {200, 200, 100}, 50},
        {100, {200}, 100},
        {0, {}, 100},
    };
    for (const auto& c : cases) {
        const std::string path = temp_path("audio.zova");
        std::vector<uint8_t> pcm(2 * c.frames);
        // The pattern repeats only after 256 bytes while a chunk has 200, so chunks stored in the
        // wrong order would not compare equal.
        for (size_t i = 0; i < pcm.size(); i++)
            pcm[i] = static_cast<uint8_t>(i * 7);
        {
            Encoder enc(path, 8, params(30), audio(1, 100, 2));
            // One frame is needed even in an audio test, since finish refuses an encoder with no
            // frames.
            encode_scene(enc, 1, 0);
            ASSERT_EQ(zova_encoder_accept_audio_frames(&enc.e, pcm.data(), c.frames), ZOVA_SUCCESS);
            EXPECT_EQ(enc.e.audioChunkCount, c.frames / 100);  // full chunks go out at once
            EXPECT_EQ(enc.e.audioBufferFrames, c.frames % 100);
            // Finish writes the partly filled buffer as the last, shorter chunk.
            ASSERT_EQ(enc.finish(), ZOVA_SUCCESS);
        }
        const RawFile file(path);
        ASSERT_EQ(file.header.audioChunkCount, c.chunkBytes.size());
        EXPECT_EQ(file.header.lastAudioChunkFrames, c.lastFrames);
        EXPECT_EQ(file.header.audioParams.sampleRate, 100u);
        std::vector<uint8_t> stored;
        for (size_t i = 0; i < c.chunkBytes.size(); i++) {
            // Audio entries are plain byte offsets with no type bits to mask off. They carry no
            // length either, so the expected sizes supply it.
            const uint64_t at = file.audioTable[i];
            stored.insert(stored.end(), file.bytes.begin() + at,
                          file.bytes.begin() + at + c.chunkBytes[i]);
        }
        EXPECT_EQ(stored, pcm);
    }
}

TEST(Encoder, RefusedCalls) {
    const std::string path = temp_path("refused.zova");
    Encoder enc(path, 16, params(30));
    // Audio on an encoder without audio.
    const uint8_t pcm[4] = {};
    // Even a count of 0 is refused when the encoder has no audio.
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_encoder_accept_audio_frames(&enc.e, pcm, 0),
                            ZOVA_ERROR_INVALID_INPUT);
              }),
              error_line("cannot read frames when audio is disabled"));
    // A frame of another size would be read outside its map.
    OwnedFrame wrong(2, 2, 3);
    fill_scene(&wrong.f, 2, 0);
    EXPECT_NE(output_of([&] {
                  EXPECT_EQ(zova_encoder_encode_frame(&enc.e, &wrong.f),
                            ZOVA_ERROR_INVALID_ARGUMENTS);
              }),
              "");
    // A refused frame leaves nothing behind.
    EXPECT_EQ(enc.e.frameCount, 0u);
    // The write position is still just past the header, so no part of a record was written.
    EXPECT_EQ(std::ftell(enc.e.outFile), 96);
    // Finish with no frame fails; abort leaves the zero header.
    EXPECT_EQ(output_of([&] { EXPECT_EQ(zova_encoder_finish(&enc.e), ZOVA_ERROR_INVALID_INPUT); }),
              error_line("trying to finish encoding with no frames encoded"));
    zova_encoder_abort(&enc.e);
    // The abort was made by hand, so the destructor must not make a second one.
    enc.open = false;
    EXPECT_EQ(read_all(path), std::vector<uint8_t>(96, 0));
}

TEST(Encoder, CreateFailures) {
    // The bare struct is used because the wrapper expects create to succeed. A failed create
    // leaves nothing to finish or abort, and the same struct is passed in again.
    ZOVAencoder enc;
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_encoder_create(&enc, 8, 8, 8, 30.0f, params(30), {},
                                                "/nonexistent-dir/x.zova"),
                            ZOVA_ERROR_FILE_OPEN);
              }),
              error_line("failed to open output file"));
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_encoder_create(&enc, 8, 8, 8, 30.0f, params(30), audio(1, 0, 2),
                                                temp_path("rate0.zova").c_str()),
                            ZOVA_ERROR_INVALID_ARGUMENTS);
              }),
              error_line("audio sample rate must be positive"));
    // One second of this audio is 65535 * 4294967295 * 65535 bytes, just under 2^64. The product
    // does not wrap in 64 bits, yet no allocation of that size can succeed.
    ZOVAaudioParams huge = audio(65535, 0xFFFFFFFFu, 65535);
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_encoder_create(&enc, 8, 8, 8, 30.0f, params(30), huge,
                                                temp_path("huge.zova").c_str()),
                            ZOVA_ERROR_OUT_OF_MEMORY);
              }),
              error_line("failed to allocate audio buffer"));
}

TEST(Encoder, FullDiskFailsCleanly) {
    // On Linux this device opens normally but fails each write for lack of space. Create still
    // succeeds because the small header stays in the stream buffer.
    Encoder enc("/dev/full", 32, params(30));
    OwnedFrame f(4, 4, 4);
    fill_scene(&f.f, 4, 0);
    // A record larger than the stream buffer fails as it is written.
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_encoder_encode_frame(&enc.e, &f.f), ZOVA_ERROR_FILE_WRITE);
              }),
              error_line("failed to write compressed frame to file"));
}

// Each record decodes, with the brick decoders and the previous reconstruction,
// to exactly what the encoder kept.
TEST(Encoder, RecordsDecodeToTheReconstruction) {
    for (uint32_t mv :
         {ZOVA_MOTION_VECTORS_OFF, ZOVA_MOTION_VECTORS_FAST, ZOVA_MOTION_VECTORS_FULL}) {
        const EncodedClip clip("recon.zova", 3, 5, params(4, mv));
        const RawFile file(clip.path);
        for (size_t k = 0; k < file.frameTable.size(); k++) {
            const uint64_t offset = file.frameTable[k] & ZOVA_FRAME_OFFSET_MASK;
            const uint32_t numBricks = file.at<uint32_t>(offset);
            ZOVAbufferWriter payload;
            zova_buffer_writer_create(&payload, 0);
            // The table gives no record length, so the decoder is handed all bytes up to the end
            // of the file and must stop at the end of its own stream.
            ASSERT_EQ(zova_rc_decode(file.bytes.size() - offset - 4, file.bytes.data() + offset + 4,
                                     &payload),
                      ZOVA_SUCCESS);
            const ZOVAframe& expect = clip.recon[k];
            const uint64_t bitmapBytes = 4 * ((27 + 31) / 32);
            // The payload is the bitmap, then a 2-byte handle per brick, then the brick data. 27
            // cells need one 4-byte word, so with 10 bricks the data starts at 4 + 20 = 24.
            uint64_t pos = bitmapBytes + 2 * numBricks;
            uint32_t j = 0;
            for (uint32_t cell = 0; cell < 27; cell++) {
                // Cell 10 is bit 2 of byte 1.
                const bool set = payload.buf[cell / 8] >> (cell % 8) & 1;
                ASSERT_EQ(set, expect.map[cell] != ZOVA_BRICK_IDX_EMPTY);
                if (!set)
                    continue;
                uint16_t handle;
                std::memcpy(&handle, payload.buf + bitmapBytes + 2 * j, 2);
                ZOVAbufferReader reader;
                // The reader covers only the length in the handle, so the check after decoding
                // proves that the brick used exactly its own bytes.
                zova_buffer_reader_create(&reader, payload.buf + pos,
                                          handle & ZOVA_BRICK_HANDLE_LENGTH_MASK);
                ZOVAbrick brick;
                if (handle & ZOVA_BRICK_HANDLE_INTRA)
                    ASSERT_EQ(zova_brick_decode_intra(&reader, &brick), ZOVA_SUCCESS);
                else
                    ASSERT_EQ(zova_brick_decode_predictive(&reader, &brick, cell % 3, cell / 3 % 3,
                                                           cell / 9, &clip.recon[k - 1]),
                              ZOVA_SUCCESS);
                EXPECT_EQ(reader.readPos, reader.len);
                // Bricks are stored in the order of their set cells, so the j-th set bit matches
                // the j-th brick of the pool.
                EXPECT_EQ(0, std::memcmp(&brick, &expect.bricks[j], sizeof(brick)))
                    << "frame " << k << " brick " << j;
                pos += handle & ZOVA_BRICK_HANDLE_LENGTH_MASK;
                j++;
            }
            EXPECT_EQ(j, numBricks);
            zova_buffer_writer_destroy(&payload);
        }
    }
}

// Frames and audio arrive from two threads; every table entry must point at
// its own record or chunk.
TEST(Encoder, FramesAndAudioFromTwoThreads) {
    const std::string path = temp_path("threads.zova");
    constexpr int kFrames = 12;
    constexpr uint64_t kRate = 50;
    {
        Encoder enc(path, 16, params(5), audio(2, kRate, 2));
        std::thread audioThread([&] {
            // Seven frames do not divide a chunk of 50, so chunk borders fall inside calls and the
            // buffer has to carry a rest over.
            std::vector<uint8_t> pcm(4 * 7);
            for (int i = 0; i < 100; i++) {
                for (size_t b = 0; b < pcm.size(); b++)
                    pcm[b] = static_cast<uint8_t>(i);
                ASSERT_EQ(zova_encoder_accept_audio_frames(&enc.e, pcm.data(), 7), ZOVA_SUCCESS);
            }
        });
        for (int t = 0; t < kFrames; t++)
            encode_scene(enc, 2, t);
        // All audio must be in before finish. The join is reached even if a frame fails, as
        // encode_scene returns only from itself; destroying a joinable thread would end the
        // program.
        audioThread.join();
        ASSERT_EQ(enc.finish(), ZOVA_SUCCESS);
    }
    const RawFile file(path);
    ASSERT_EQ(file.header.audioChunkCount, 14u);  // 700 frames: 14 chunks of 50
    for (size_t c = 0; c < file.audioTable.size(); c++) {
        // Frame f of the stream carries the byte f / 7.
        const uint64_t at = file.audioTable[c];
        // Chunk 1 starts at stream frame 50, and 50 / 7 gives the byte 7.
        for (uint64_t f = 0; f < kRate; f++)
            ASSERT_EQ(file.bytes[at + 4 * f], static_cast<uint8_t>((c * kRate + f) / 7))
                << "chunk " << c;
    }
    for (uint64_t entry : file.frameTable) {
        const uint64_t offset = entry & ZOVA_FRAME_OFFSET_MASK;
        ZOVAbufferWriter payload;
        zova_buffer_writer_create(&payload, 0);
        EXPECT_EQ(zova_rc_decode(file.bytes.size() - offset - 4, file.bytes.data() + offset + 4,
                                 &payload),
                  ZOVA_SUCCESS);
        zova_buffer_writer_destroy(&payload);
    }
}

// Every thread count writes the same file; the caller is one of the threads,
// so 1 encodes without a worker.
TEST(Encoder, FileDoesNotDependOnTheThreadCount) {
    const std::string path = temp_path("thread_count.zova");
    std::vector<uint8_t> first;
    for (uint32_t threads : kThreadCounts) {
        {
            Encoder enc(path, 48, params(3, ZOVA_MOTION_VECTORS_FULL), audio(1, 100, 2));
            ASSERT_EQ(zova_encoder_set_thread_count(&enc.e, threads), ZOVA_SUCCESS);
            // The pool holds the workers only, one fewer than the resolved count.
            EXPECT_EQ(enc.e.threadPool->numThreads, zova::resolve_thread_count(threads) - 1);
            // Five calls of 30 frames give 150, so the compared files hold both a full chunk and a
            // partial one.
            const std::vector<uint8_t> pcm(2 * 30, 7);
            for (int t = 0; t < 5; t++) {
                encode_scene(enc, 6, t);
                ASSERT_EQ(zova_encoder_accept_audio_frames(&enc.e, pcm.data(), 30), ZOVA_SUCCESS);
            }
            ASSERT_EQ(enc.finish(), ZOVA_SUCCESS);
        }
        const auto bytes = read_all(path);
        // The first count's file is the reference for the others. The path is reused, so each file
        // is read before the next pass overwrites it.
        if (first.empty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << threads;
    }
}

// 0 stands for the default of the moment the encoder is made or its count set.
TEST(Encoder, DefaultThreadCountIsResolvedWhenCreatedOrSet) {
    const DefaultThreadCount guard(3);
    Encoder enc(temp_path("threads_default.zova"), 16, params(2));
    EXPECT_EQ(enc.e.threadPool->numThreads, 2u);
    zova_set_default_thread_count(1);
    // A later change of the default does not reach an encoder that already has its pool.
    EXPECT_EQ(enc.e.threadPool->numThreads, 2u);
    ASSERT_EQ(zova_encoder_set_thread_count(&enc.e, 0), ZOVA_SUCCESS);
    EXPECT_EQ(enc.e.threadPool->numThreads, 0u);
    // Encoding has to work after the pool was replaced by one without workers.
    encode_scene(enc, 2, 0);
    EXPECT_EQ(enc.finish(), ZOVA_SUCCESS);
}
