/*
 * Encodes short clips, opens them through the C++ Reader or the exported zova_reader functions,
 * and compares what comes back with the encoder's own reconstruction, or one version's file with
 * the other's. The clip's file is read into bytes, optionally downgraded to the legacy version,
 * then opened from disk or memory. The reader holds on to the frame it decoded last, so the cost
 * of a request depends on the one before it, and the order of decode calls inside a test is part
 * of what is tested. The decode counter makes that cost visible. The failure tests also check the
 * logged text and the output pointers.
 */
#include <gtest/gtest.h>

#include <zova/reader.h>

#include <cstring>
#include <functional>
#include <memory>

#include "container/file_fixture.hpp"
#include "container/reader.hpp"
#include "support/legacy_writer.hpp"
#include "support/log_capture.hpp"

using namespace zova_test;

namespace {

// Decodes frame k and checks it against the encoder's reconstruction.
zova::SharedFrame expect_frame(zova::Reader& reader, const EncodedClip& clip, uint64_t k) {
    // Starts null and is filled by decode, so the voxel comparison below is skipped when decoding
    // fails and the failure is reported once. The checks are EXPECT and not ASSERT because gtest's
    // fatal assertions need a function that returns void.
    zova::SharedFrame out;
    EXPECT_EQ(reader.decode(k, &out), ZOVA_SUCCESS) << "frame " << k;
    if (out) {
        EXPECT_TRUE(same_voxels(*out, clip.recon[k])) << "frame " << k;
    }
    // Returning the shared pointer lets a caller keep the frame alive and look at its use count.
    // Callers that ignore the result drop their reference at once.
    return out;
}

// The clip's bytes as a file of each version, read through one reader kind.
struct VersionCase {
    const char* name;
    // Selects the downgrade step and also the version and decoder state that a test expects, so
    // the two must stay in agreement.
    bool legacy;
};
const VersionCase kVersions[] = {{"1.1", false}, {"1.0", true}};

// Reads the clip's file again on every call and returns a separate vector, so a test can alter the
// bytes without touching the clip or another case.
std::vector<uint8_t> file_bytes(const EncodedClip& clip, bool legacy) {
    const std::vector<uint8_t> current = read_all(clip.path);
    return legacy ? zova_legacy::downgrade(current, 3) : current;
}

// Writes the chosen version under a temporary name and returns its path. A second call with the
// same name writes to the same path, so a reader on the earlier contents should be gone by then,
// as it is when each loop pass makes its own.
std::string file_of(const EncodedClip& clip, bool legacy, const std::string& name) {
    const std::string path = temp_path(name);
    write_all(path, file_bytes(clip, legacy));
    return path;
}

}  // namespace

// I-frames at 0, 4 and 8 of 10, for both versions, from a file and from memory.
TEST(Reader, InOrderCostsOneDecodePerFrame) {
    const EncodedClip clip("reader_order.zova", 2, 10, params(4));
    for (const VersionCase& v : kVersions) {
        // Declared outside the inner loop and before the reader, so the block is still alive when
        // the reader that was opened on it is destroyed.
        const std::vector<uint8_t> bytes = file_bytes(clip, v.legacy);
        for (const bool fromMemory : {false, true}) {
            zova::Reader reader;
            ASSERT_EQ(fromMemory
                          ? reader.open_memory(bytes.data(), bytes.size())
                          : reader.open_file(file_of(clip, v.legacy, "reader_order_v").c_str()),
                      ZOVA_SUCCESS)
                << v.name;
            EXPECT_EQ(reader.is_legacy(), v.legacy);
            EXPECT_EQ(reader.info().version, v.legacy ? ZOVA_VERSION_LEGACY : ZOVA_VERSION);
            EXPECT_EQ(reader.info().frameCount, 10u);
            for (uint64_t k = 0; k < 10; k++)
                expect_frame(reader, clip, k);
            // Ten frames cost ten decodes because each request continues from the frame held by
            // the last one. Restarting at the I-frame every time would cost 1+2+3+4 for each full
            // group and 1+2 for frames 8 and 9, which is 23.
            EXPECT_EQ(reader.frames_decoded(), 10u) << v.name;
        }
    }
}

TEST(Reader, RandomAccessDecodesFromTheHeldFrameOrThePreviousIFrame) {
    const EncodedClip clip("reader_seek.zova", 2, 10, params(4));
    for (const VersionCase& v : kVersions) {
        const std::vector<uint8_t> bytes = file_bytes(clip, v.legacy);
        zova::Reader reader;
        ASSERT_EQ(reader.open_memory(bytes.data(), bytes.size()), ZOVA_SUCCESS);
        // {frame, decodes it costs}, the reader holding the frame it decoded
        // last: 6 from I-frame 4; 7 from the held 6; 2 from 0; 8 alone; 3 from
        // 0; 3 again is the held frame; 0 alone; 9 from 8; 5 from 4; 5 again.
        const struct {
            // A held frame helps only if it is not after the target and no I-frame lies between
            // them. Holding 8, a request for 3 has to go back to 0 and decode 0, 1, 2 and 3, so it
            // costs 4. Holding 0, a request for 9 starts at I-frame 8 and costs 2, not the 9 that
            // continuing from 0 would take. Reordering the steps changes their costs.
            uint64_t frame, cost;
        } steps[] = {{6, 3}, {7, 1}, {2, 3}, {8, 1}, {3, 4},
                     {3, 0}, {0, 1}, {9, 2}, {5, 2}, {5, 0}};
        for (const auto& s : steps) {
            // The counter runs on over the reader's whole life, so the cost of one step is the
            // difference around it.
            const uint64_t before = reader.frames_decoded();
            expect_frame(reader, clip, s.frame);
            EXPECT_EQ(reader.frames_decoded() - before, s.cost) << v.name << " frame " << s.frame;
        }
    }
}

// The caller gets the very frame the reader holds for the next decode; the
// frame outlives the reader's use of it, and no frame is copied.
TEST(Reader, SharesTheHeldFrameInsteadOfCopying) {
    // With a group size of 30 and only four frames, frame 0 is the sole I-frame, and frame 3 is
    // reached by decoding 1, 2 and 3 from the held frame 0.
    const EncodedClip clip("reader_share.zova", 2, 4, params(30));
    zova::Reader reader;
    ASSERT_EQ(reader.open_file(clip.path.c_str()), ZOVA_SUCCESS);
    const zova::SharedFrame first = expect_frame(reader, clip, 0);
    // One reference is first, the other is the reader's own. A copied frame would show a count of
    // 1 here.
    EXPECT_EQ(first.use_count(), 2);
    const zova::SharedFrame again = expect_frame(reader, clip, 0);
    EXPECT_EQ(again.get(), first.get());
    const zova::SharedFrame last = expect_frame(reader, clip, 3);
    // A count of 3 would mean the reader still kept frame 0 after moving on to frame 3.
    EXPECT_EQ(first.use_count(), 2) << "the reader let go of frame 0 (held by first and again)";
    EXPECT_EQ(last.use_count(), 2) << "the reader holds the frame it decoded last";
    // Decoding the later frames must not have reused the storage of frame 0 while a caller still
    // referred to it.
    EXPECT_TRUE(same_voxels(*first, clip.recon[0]));
}

// The exported interface over the committed fixtures: each 1.0 file reads
// frame for frame, and its audio byte for byte, as the 1.1 file it came from.
TEST(Reader, CommittedFixturesOfBothVersionsAgree) {
    const std::string dir = std::string(ZOVA_TESTS_DIR) + "/container/data/";
    // Each pair is the current file first and the legacy file second; the version checks below
    // rely on that order.
    const std::pair<const char*, const char*> pairs[] = {
        {"legacy_16cube_gop2_fast_audio_1_1.zova",
         "legacy_16cube_gop2_fast_audio_groups_of_3_1_0.zova"},
        {"legacy_24cube_gop3_full_1_1.zova", "legacy_24cube_gop3_full_groups_of_0_1_0.zova"}};
    for (const auto& [current, legacy] : pairs) {
        ZOVAreader* a = nullptr;
        ZOVAreader* b = nullptr;
        ASSERT_EQ(zova_reader_open_file((dir + current).c_str(), &a), ZOVA_SUCCESS) << current;
        ASSERT_EQ(zova_reader_open_file((dir + legacy).c_str(), &b), ZOVA_SUCCESS) << legacy;
        ZOVAreaderInfo ia, ib;
        ASSERT_EQ(zova_reader_get_info(a, &ia), ZOVA_SUCCESS);
        ASSERT_EQ(zova_reader_get_info(b, &ib), ZOVA_SUCCESS);
        EXPECT_EQ(ia.version, ZOVA_VERSION);
        EXPECT_EQ(ib.version, ZOVA_VERSION_LEGACY);
        EXPECT_EQ(ia.frameCount, ib.frameCount);
        EXPECT_EQ(ia.audioFrames, ib.audioFrames);
        EXPECT_EQ(ia.encodingParams.gopSize, ib.encodingParams.gopSize);
        // Backwards, so that every frame is a jump.
        for (uint64_t k = ia.frameCount; k-- > 0;) {
            uint8_t ta = 9, tb = 9;
            EXPECT_EQ(zova_reader_get_frame_type(a, k, &ta), ZOVA_SUCCESS);
            EXPECT_EQ(zova_reader_get_frame_type(b, k, &tb), ZOVA_SUCCESS);
            EXPECT_EQ(ta, tb) << legacy << " frame " << k;
            const ZOVAframe* fa = nullptr;
            const ZOVAframe* fb = nullptr;
            ASSERT_EQ(zova_reader_decode_frame(a, k, &fa), ZOVA_SUCCESS);
            ASSERT_EQ(zova_reader_decode_frame(b, k, &fb), ZOVA_SUCCESS);
            // The two frames come from separate readers, so decoding one cannot replace the other.
            // The pointers are borrowed: they are compared before the next decode and are not
            // freed here.
            EXPECT_TRUE(same_voxels(*fa, *fb)) << legacy << " frame " << k;
        }
        ZOVAaudio audioA, audioB;
        ASSERT_EQ(zova_reader_decode_audio(a, &audioA, 0, ia.audioFrames, ZOVA_AUDIO_FORMAT_RAW),
                  ZOVA_SUCCESS);
        ASSERT_EQ(zova_reader_decode_audio(b, &audioB, 0, ib.audioFrames, ZOVA_AUDIO_FORMAT_RAW),
                  ZOVA_SUCCESS);
        // Size of the whole track in bytes: 10 audio frames of 2 channels at 2 bytes per sample
        // would give 40.
        const uint64_t bytes =
            ia.audioFrames * ia.audioParams.numChannels * ia.audioParams.bytesPerSample;
        // The zero test comes first so that memcmp is not called for a track without audio, where
        // the data pointers may be null.
        EXPECT_TRUE(bytes == 0 || std::memcmp(audioA.data, audioB.data, bytes) == 0) << legacy;
        // Audio is released through the reader that produced it, so this has to come before the
        // readers are closed. Freeing also resets the data pointer to null.
        zova_reader_free_audio(a, &audioA);
        zova_reader_free_audio(b, &audioB);
        EXPECT_EQ(audioA.data, nullptr);
        zova_reader_close(a);
        zova_reader_close(b);
    }
}

// Every refusal of the exported interface: its status, its line, and a reader
// that is still usable afterwards.
TEST(Reader, RefusalsLeaveTheReaderUsable) {
    // Three frames make 2 the last valid index, so the cases below use 3, the first one past the
    // end.
    const EncodedClip clip("reader_refusals.zova", 1, 3, params(30), audio(1, 10, 2), 4);
    ZOVAreader* reader = nullptr;
    ASSERT_EQ(zova_reader_open_file(clip.path.c_str(), &reader), ZOVA_SUCCESS);
    // A non-null pointer that is never dereferenced. It lets the check after the loop show that a
    // failed decode really wrote null, which a null start could not.
    const ZOVAframe* frame = reinterpret_cast<const ZOVAframe*>(&clip);
    uint8_t type = 0;
    ZOVAaudio audio;
    const struct {
        const char* name;
        // Wrapping each call in a std::function lets different functions share one table. The
        // lambdas capture by reference, so reader, frame, type and audio must outlive the loop.
        std::function<ZOVAerror()> call;
        ZOVAerror status;
        const char* line;
    } cases[] = {
        {"frame past the end", [&] { return zova_reader_decode_frame(reader, 3, &frame); },
         ZOVA_ERROR_INVALID_ARGUMENTS, "frame index is past the last frame"},
        {"null frame", [&] { return zova_reader_decode_frame(reader, 0, nullptr); },
         ZOVA_ERROR_INVALID_ARGUMENTS, "invalid argument - frame is null"},
        {"null reader", [&] { return zova_reader_decode_frame(nullptr, 0, &frame); },
         ZOVA_ERROR_INVALID_ARGUMENTS, "invalid argument - reader is null"},
        {"type past the end", [&] { return zova_reader_get_frame_type(reader, 3, &type); },
         ZOVA_ERROR_INVALID_ARGUMENTS, "frame index is past the last frame"},
        {"audio past the end",
         [&] { return zova_reader_decode_audio(reader, &audio, 1, 12, ZOVA_AUDIO_FORMAT_RAW); },
         ZOVA_ERROR_INVALID_ARGUMENTS, "audio frames requested past the end of the track"},
        {"unknown audio format",
         [&] { return zova_reader_decode_audio(reader, &audio, 0, 1, ZOVAaudioFormat(7)); },
         ZOVA_ERROR_INVALID_ARGUMENTS, "unknown audio format"},
    };
    for (const auto& c : cases) {
        ZOVAerror status = ZOVA_SUCCESS;
        const std::string out = output_of([&] { status = c.call(); });
        EXPECT_EQ(status, c.status) << c.name;
        // Compares the whole captured output, so a second line from an inner layer would fail the
        // case as well.
        EXPECT_EQ(out, error_line(c.line)) << c.name;
    }
    EXPECT_EQ(frame, nullptr) << "a failed decode clears the caller's pointer";
    // Uses the same reader after all the refusals. Frame 2 is predicted from earlier frames, so
    // this exercises a run of decodes and not just one record.
    ASSERT_EQ(zova_reader_decode_frame(reader, 2, &frame), ZOVA_SUCCESS);
    EXPECT_TRUE(same_voxels(*frame, clip.recon[2]));
    zova_reader_close(reader);
    // Closing a null reader is accepted and does nothing that the test has to undo.
    zova_reader_close(nullptr);
}

TEST(Reader, FailedOpenLeavesNothing) {
    const std::string missing = temp_path("reader_missing.zova");
    // Long enough for the magic word to be read and rejected. The empty block further down fails
    // earlier, in the read itself, and therefore has a different status.
    std::vector<uint8_t> notZova(200, 7);
    const struct {
        const char* name;
        std::function<ZOVAerror(ZOVAreader**)> open;
        ZOVAerror status;
        const char* line;
    } cases[] = {
        {"missing file", [&](ZOVAreader** r) { return zova_reader_open_file(missing.c_str(), r); },
         ZOVA_ERROR_FILE_OPEN, "failed to open input file for decoding"},
        {"not a ZOVA file",
         [&](ZOVAreader** r) { return zova_reader_open_memory(notZova.data(), notZova.size(), r); },
         ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - mismatched magic word"},
        {"empty block", [&](ZOVAreader** r) { return zova_reader_open_memory(nullptr, 0, r); },
         ZOVA_ERROR_FILE_READ, "trying to read past end of buffer"},
    };
    for (const auto& c : cases) {
        // Starts as a non-null pointer that is never followed, so that finding null afterwards
        // proves the failed open cleared it.
        ZOVAreader* reader = reinterpret_cast<ZOVAreader*>(&notZova);
        ZOVAerror status = ZOVA_SUCCESS;
        const std::string out = output_of([&] { status = c.open(&reader); });
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(reader, nullptr) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the expected line must come first, and further lines may follow it.
        EXPECT_EQ(out.rfind(error_line(c.line), 0), 0u) << c.name << ": " << out;
    }
}

// A damaged record fails its frame; the frames before it stay readable, and
// the reader holds the last frame it could decode.
TEST(Reader, DamagedFrameFailsAloneForBothVersions) {
    // A group size of 3 puts I-frames at 0 and 3. The damage goes into frame 4, so frame 5 cannot
    // be reached while frame 3 still can.
    const EncodedClip clip("reader_damaged.zova", 2, 6, params(3));
    for (const VersionCase& v : kVersions) {
        std::vector<uint8_t> bytes = file_bytes(clip, v.legacy);
        uint64_t record = 0;
        {
            // A throwaway reader, used only to find where the record of frame 4 starts. Its scope
            // ends before the bytes are changed.
            zova::Reader probe;
            ASSERT_EQ(probe.open_memory(bytes.data(), bytes.size()), ZOVA_SUCCESS);
            const ZOVAdecoderCommon& c =
                v.legacy ? probe.legacy()->common : probe.current()->common;
            // A table entry carries more than the offset; the mask leaves only the offset, which
            // then indexes the file's bytes directly.
            record = c.frameTable[4] & ZOVA_FRAME_OFFSET_MASK;
        }
        // Both versions begin a record with its brick count: claim more bricks
        // than the map has cells.
        const uint32_t tooMany = 0xFFFFFFFFu;
        // The offset need not be a multiple of 4, so the value is copied bytewise and not stored
        // through a uint32_t pointer.
        std::memcpy(bytes.data() + record, &tooMany, 4);
        zova::Reader reader;
        ASSERT_EQ(reader.open_memory(bytes.data(), bytes.size()), ZOVA_SUCCESS);
        expect_frame(reader, clip, 2);
        zova::SharedFrame out;
        // The held frame 2 is no help for frame 5, so decoding starts at I-frame 3, succeeds
        // there, and stops at frame 4. Only the presence of some log output is required, not its
        // wording.
        EXPECT_NE(output_of([&] { EXPECT_NE(reader.decode(5, &out), ZOVA_SUCCESS); }), "");
        EXPECT_EQ(out, nullptr);
        const uint64_t before = reader.frames_decoded();
        // Frame 3 was decoded on the way to the failure and kept, so asking for it now must leave
        // the counter as it was.
        expect_frame(reader, clip, 3);
        EXPECT_EQ(reader.frames_decoded(), before) << v.name << ": frame 3 is held";
        expect_frame(reader, clip, 0);
    }
}
