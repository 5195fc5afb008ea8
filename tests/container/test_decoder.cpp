/*
 * Tests the decoder on files written by the encoder and on files put together byte by byte. For
 * the first kind, EncodedClip keeps the encoder's reconstruction of each frame, and decode_all
 * must reproduce it voxel for voxel. For the second, record and build_file make a file around
 * valid_header, a test damages one thing, and the status and the text caught by output_of are
 * compared with what is expected. Decoders made from memory are given a pointer into a vector, and
 * each test keeps that vector alive longer than the decoder.
 */
#include <gtest/gtest.h>
#include <zova/decoder.h>
#include <zova/range_coder.h>

#include <cmath>

#include "container/file_fixture.hpp"
#include "core/thread_count.hpp"
#include "support/log_capture.hpp"
#include "support/thread_counts.hpp"

using namespace zova_test;

namespace {

struct Decoder {
    ZOVAdecoder d{};
    // Must stay declared after d. Members are initialised in declaration order, so d is zeroed
    // first and then filled by the create call that yields status; the other way round, d{} would
    // wipe the new decoder.
    ZOVAerror status;
    explicit Decoder(const std::string& path)
        : status(zova_decoder_create_from_file(&d, path.c_str())) {}
    explicit Decoder(const std::vector<uint8_t>& bytes)
        : status(zova_decoder_create_from_mem(&d, bytes.size(), bytes.data())) {}
    ~Decoder() {
        // A decoder whose creation failed is not destroyed, so tests can build one from a damaged
        // file and just read status.
        if (status == ZOVA_SUCCESS)
            zova_decoder_destroy(&d);
    }
};

// Decodes every frame in order, each P-frame against the one before it.
std::vector<OwnedFrame*> decode_all(ZOVAdecoder* d) {
    // The caller owns the frames and hands them to free_all. Holding pointers means that growing
    // the vector does not move or copy a frame.
    std::vector<OwnedFrame*> frames;
    for (uint64_t k = 0; k < d->common.frameCount; k++) {
        auto* out = new OwnedFrame;
        // For frame 0 the index k - 1 wraps to the largest uint64_t, which does no harm because
        // the call below then passes a reference count of 0.
        ZOVAframeRef ref{k - 1, k > 0 ? &frames.back()->f : nullptr};
        EXPECT_EQ(zova_decoder_decode_frame(d, k, k > 0 ? 1 : 0, &ref, &out->f), ZOVA_SUCCESS)
            << "frame " << k;
        frames.push_back(out);
    }
    return frames;
}

void free_all(std::vector<OwnedFrame*>& frames) {
    for (auto* f : frames)
        delete f;
    frames.clear();
}

// A file assembled by hand: header, records of given types, tables.
std::vector<uint8_t> build_file(
    ZOVAfileHeader header, const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& records) {
    // Leaves 96 bytes for the header, which is written last because the table offsets are known
    // only once all records are in place.
    std::vector<uint8_t> bytes(96);
    std::vector<uint64_t> table;
    for (const auto& [type, record] : records) {
        // A table entry holds the offset in its low 56 bits and the frame type in the top byte. A
        // type 1 record placed first, right behind the header, gives 0x0100000000000060.
        table.push_back(bytes.size() | type << 56);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    // Overwrites the frame count and offsets the caller passed in. A test that wants wrong values
    // there has to change the header in the finished bytes.
    header.frameTableOffset = bytes.size();
    header.frameCount = static_cast<uint32_t>(records.size());
    bytes.resize(bytes.size() + 8 * table.size());
    std::memcpy(bytes.data() + header.frameTableOffset, table.data(), 8 * table.size());
    // With no audio chunks the audio table is empty and sits at the very end of the file.
    header.audioChunkTableOffset = bytes.size();
    zova::header_to_bytes(header, bytes.data());
    return bytes;
}

// One frame at 10 per second lasts 0.1 s, so the duration agrees with frame count and frame rate
// and creating a decoder logs nothing. The voxel count is used for all three sides and must be a
// positive multiple of 8.
ZOVAfileHeader valid_header(uint32_t voxels) {
    ZOVAfileHeader h{};
    h.magic = ZOVA_MAGIC_WORD;
    h.version = ZOVA_VERSION;
    h.width = h.height = h.depth = voxels;
    h.framerate = 10.0f;
    h.frameCount = 1;
    h.duration = 0.1f;
    h.encodingParams = params(30);
    return h;
}

// A frame record: brick count then the range-coded payload.
std::vector<uint8_t> record(uint32_t numBricks, const std::vector<uint8_t>& payload) {
    // The brick count stays outside the range coding, as four plain bytes in front of it. It need
    // not match the payload, which is how the tests make records that contradict themselves.
    ZOVAbufferWriter out;
    zova_buffer_writer_create(&out, 0);
    EXPECT_EQ(zova_rc_encode(payload.size(), payload.data(), &out), ZOVA_SUCCESS);
    std::vector<uint8_t> bytes(4 + out.len);
    std::memcpy(bytes.data(), &numBricks, 4);
    std::memcpy(bytes.data() + 4, out.buf, out.len);
    zova_buffer_writer_destroy(&out);
    return bytes;
}

const std::vector<uint8_t> kEmptyIntraBrick = {0x7F, 0x7F, 0x7F, 0x7F, 0x04, 0x01, 0, 0, 0};

}  // namespace

// Runs every motion vector mode with and without audio. Seven frames with a group size of 3 put
// I-frames at 0, 3 and 6, so the clip has P-frames that follow an I-frame, P-frames that follow a
// P-frame, and a group cut short by the end.
TEST(Decoder, AgreesWithTheEncoderForEveryMode) {
    for (uint32_t mv :
         {ZOVA_MOTION_VECTORS_OFF, ZOVA_MOTION_VECTORS_FAST, ZOVA_MOTION_VECTORS_FULL}) {
        for (bool withAudio : {false, true}) {
            const EncodedClip clip("agree.zova", 3, 7, params(3, mv),
                                   withAudio ? audio(2, 9, 2) : ZOVAaudioParams{}, 5);
            const std::vector<uint8_t> bytes = read_all(clip.path);
            // The same file is read through both sources, as reading from disk and reading from
            // memory must give the same frames.
            Decoder fromFile(clip.path), fromMem(bytes);
            ASSERT_EQ(fromFile.status, ZOVA_SUCCESS);
            ASSERT_EQ(fromMem.status, ZOVA_SUCCESS);
            auto a = decode_all(&fromFile.d), b = decode_all(&fromMem.d);
            for (size_t k = 0; k < clip.recon.size(); k++) {
                EXPECT_TRUE(same_voxels(a[k]->f, clip.recon[k])) << "mv " << mv << " frame " << k;
                EXPECT_TRUE(same_voxels(b[k]->f, clip.recon[k])) << "mv " << mv << " frame " << k;
            }
            free_all(a);
            free_all(b);
            if (withAudio) {
                // 7 frames x 5 audio frames x 4 bytes, counting up from 0.
                const uint64_t total = zova_decoder_audio_frames(&fromMem.d);
                ASSERT_EQ(total, 35u);
                ZOVAaudio raw;
                ASSERT_EQ(
                    zova_decoder_decode_audio(&fromFile.d, &raw, 0, total, ZOVA_AUDIO_FORMAT_RAW),
                    ZOVA_SUCCESS);
                // The 140 bytes stay below 256, so each value occurs once and a byte from the
                // wrong place cannot match by chance.
                for (uint64_t i = 0; i < total * 4; i++)
                    ASSERT_EQ(static_cast<uint8_t*>(raw.data)[i], static_cast<uint8_t>(i));
                zova_decoder_free_audio(&fromFile.d, &raw);
            }
        }
    }
}

// With a group size of 4, ten frames have I-frames at 0, 4 and 8. Frame 6 therefore needs 4 and 5
// when the whole chain is asked for (last argument 1), but only 5 when just the direct reference
// is (last argument 0).
TEST(Decoder, DependenciesAndIFrames) {
    const EncodedClip clip("deps.zova", 2, 10, params(4));
    Decoder dec(clip.path);
    ASSERT_EQ(dec.status, ZOVA_SUCCESS);
    // Starts at 99 so that a call that leaves count unwritten is noticed.
    uint64_t count = 99, idx[8] = {};
    // Passing no index array asks for the count alone, so a caller can size the array before the
    // second call.
    ASSERT_EQ(zova_decoder_get_frame_dependencies(&dec.d, 6, &count, nullptr, 1), ZOVA_SUCCESS);
    EXPECT_EQ(count, 2u);
    zova_decoder_get_frame_dependencies(&dec.d, 6, &count, idx, 1);
    EXPECT_EQ(idx[0], 4u);
    EXPECT_EQ(idx[1], 5u);
    zova_decoder_get_frame_dependencies(&dec.d, 6, &count, idx, 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(idx[0], 5u);
    zova_decoder_get_frame_dependencies(&dec.d, 4, &count, idx, 1);
    EXPECT_EQ(count, 0u);
    // An I-frame counts as its own previous I-frame, while the search for the next one starts
    // behind the given frame: from 5 it finds 8, and from 9 there is none left, which gives -1.
    EXPECT_EQ(zova_decoder_get_prev_i_frame_idx(&dec.d, 4), 4);
    EXPECT_EQ(zova_decoder_get_prev_i_frame_idx(&dec.d, 6), 4);
    EXPECT_EQ(zova_decoder_get_next_i_frame_idx(&dec.d, 5), 8);
    EXPECT_EQ(zova_decoder_get_next_i_frame_idx(&dec.d, 9), -1);
    // Indices past the end are refused, never read from the table.
    EXPECT_EQ(zova_decoder_get_prev_i_frame_idx(&dec.d, 10), -1);
    EXPECT_EQ(zova_decoder_get_next_i_frame_idx(&dec.d, 10), -1);
    // The refusals log errors; output_of keeps them out of the test output, and their text is not
    // compared here.
    output_of([&] {
        EXPECT_EQ(zova_decoder_get_frame_dependencies(&dec.d, 10, &count, idx, 1),
                  ZOVA_ERROR_INVALID_ARGUMENTS);
        ZOVAframe f;
        EXPECT_EQ(zova_decoder_decode_frame(&dec.d, 10, 0, nullptr, &f),
                  ZOVA_ERROR_INVALID_ARGUMENTS);
    });
}

// A group size of 30 makes frames 1 to 5 all P-frames, so frame 5 can only be decoded with frame 4
// at hand.
TEST(Decoder, PFrameNeedsItsPredecessor) {
    const EncodedClip clip("pdeps.zova", 2, 6, params(30));
    Decoder dec(clip.path);
    auto frames = decode_all(&dec.d);
    // Frame 5 with frames 3 and 4 offered uses 4.
    ZOVAframeRef refs[2] = {{3, &frames[3]->f}, {4, &frames[4]->f}};
    OwnedFrame out;
    ASSERT_EQ(zova_decoder_decode_frame(&dec.d, 5, 2, refs, &out.f), ZOVA_SUCCESS);
    EXPECT_TRUE(same_voxels(out.f, clip.recon[5]));
    zova_frame_destroy(&out.f);
    // With a count of 1 only frame 3 is offered, although refs also holds frame 4. The cause is
    // logged first, then the line of the step that failed because of it.
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_decoder_decode_frame(&dec.d, 5, 1, refs, &out.f),
                            ZOVA_ERROR_RUNTIME);
              }),
              error_line("neccesary dependencies were not supplied for decoding frame") +
                  error_line("failed preparation for frame decoding"));
    // An I-frame needs nothing; prepare reports no reference.
    uint64_t len = 0;
    const uint8_t* encoded = nullptr;
    uint32_t bricks = 0;
    // Starts out non-null so that the null check below proves that prepare wrote it.
    ZOVAframe* last = &out.f;
    ASSERT_EQ(zova_decoder_common_prepare_decode(&dec.d.common, 0, 0, nullptr, &len, &encoded,
                                                 &bricks, &last),
              ZOVA_SUCCESS);
    EXPECT_EQ(last, nullptr);
    EXPECT_GT(bricks, 0u);
    free_all(frames);
}

// Each case damages one header field and expects one exact error line. The NaN frame rate stands
// beside 0 because NaN fails every comparison, so a check written as framerate <= 0 would let it
// through.
TEST(Decoder, HeaderChecks) {
    const struct {
        const char* name;
        void (*damage)(ZOVAfileHeader&);
        std::string log;
    } cases[] = {
        {"zero header", [](ZOVAfileHeader& h) { h = {}; },
         error_line("invalid ZOVA file - mismatched magic word")},
        {"1.1.1.0", [](ZOVAfileHeader& h) { h.version = ZOVA_MAKE_VERSION(1, 1, 1, 0); },
         error_line("invalid ZOVA file - mismatched version! expected 1.1.0.x but got 1.1.1.0")},
        {"1.0.0.0", [](ZOVAfileHeader& h) { h.version = ZOVA_MAKE_VERSION(1, 0, 0, 0); },
         error_line("invalid ZOVA file - mismatched version! expected 1.1.0.x but got 1.0.0.0")},
        {"zero depth", [](ZOVAfileHeader& h) { h.depth = 0; },
         error_line("invalid ZOVA file - dimensions must be positive")},
        {"width 12", [](ZOVAfileHeader& h) { h.width = 12; },
         error_line("invalid ZOVA file - dimensions must be a multiple of ZOVA_BRICK_SIZE")},
        {"2^32 cells",
         [](ZOVAfileHeader& h) {
             // Both sides are multiples of 8, so the earlier dimension checks pass. In bricks this
             // is 65536 x 65536 x 16, or 2^36, which would wrap to 0 in a 32-bit product and look
             // small.
             h.width = h.height = 1u << 19;
             h.depth = 128;
         },
         error_line("invalid ZOVA file - dimensions too large")},
        {"framerate 0", [](ZOVAfileHeader& h) { h.framerate = 0; },
         error_line("invalid ZOVA file - framerate must be positive")},
        {"framerate NaN", [](ZOVAfileHeader& h) { h.framerate = NAN; },
         error_line("invalid ZOVA file - framerate must be positive")},
        {"frame count 0", [](ZOVAfileHeader& h) { h.frameCount = 0; },
         error_line("invalid ZOVA file - framecount must be positive")},
    };
    for (const auto& c : cases) {
        ZOVAfileHeader h = valid_header(8);
        std::vector<uint8_t> bytes =
            build_file(h, {{0, record(1, {1, 0, 0, 0, 9, 0x80})}});  // payload unused
        // Reads the header back before damaging it, because build_file has filled in the offsets
        // and the frame count. Damage done before that call would be partly lost; a frame count of
        // 0 would be set back to 1.
        h = zova::header_from_bytes(bytes.data());
        c.damage(h);
        zova::header_to_bytes(h, bytes.data());
        const std::string log = output_of([&] {
            Decoder dec(bytes);
            EXPECT_EQ(dec.status, ZOVA_ERROR_INVALID_INPUT) << c.name;
        });
        EXPECT_EQ(log, c.log) << c.name;
    }
    // Every build number of 1.1.0 is read.
    for (uint32_t build : {0u, 3u, 255u}) {
        ZOVAfileHeader h = valid_header(8);
        // Only the last part of the version may differ; the cases above show that a change in the
        // third part is refused.
        h.version = ZOVA_MAKE_VERSION(1, 1, 0, build);
        const auto bytes = build_file(h, {{0, record(1, {1, 0, 0, 0, 0x00, 0x80})}});
        Decoder dec(bytes);
        EXPECT_EQ(dec.status, ZOVA_SUCCESS) << build;
    }
}

// These oddities are reported, but the file still opens. One frame at 10 per second should last
// 0.1 s: a stored 0.15 is close enough and is kept, while 0.3 brings a warning and is replaced by
// the computed 0.1.
TEST(Decoder, HeaderWarnings) {
    const struct {
        uint32_t gop;
        float duration;
        std::string log;
        float expectDuration;
    } cases[] = {
        {30, 0.15f, "", 0.15f},  // off by 0.05: silent
        {30, 0.3f,
         "ZOVA WARNING: duration did not match framerate and frameCount - potentially "
         "invalid ZOVA file\n",
         0.1f},
        {0, 0.1f,
         "ZOVA WARNING: invalid GOP size - not neccesary for decoding, but indicates "
         "corrupt data\n",
         0.1f},
    };
    for (const auto& c : cases) {
        ZOVAfileHeader h = valid_header(8);
        h.encodingParams.gopSize = c.gop;
        h.duration = c.duration;
        const auto bytes = build_file(h, {{0, record(1, {1, 0, 0, 0, 0x00, 0x80})}});
        ZOVAdecoder d;
        EXPECT_EQ(output_of([&] {
                      ASSERT_EQ(zova_decoder_create_from_mem(&d, bytes.size(), bytes.data()),
                                ZOVA_SUCCESS);
                  }),
                  c.log);
        EXPECT_FLOAT_EQ(d.common.duration, c.expectDuration);
        zova_decoder_destroy(&d);
    }
}

TEST(Decoder, ShortSourceAndOversizedTables) {
    // Shorter than the 96 byte header, so reading fails before any field can be checked.
    const std::vector<uint8_t> fifty(50, 0);
    EXPECT_EQ(
        output_of([&] { EXPECT_EQ(Decoder(fifty).status, ZOVA_ERROR_FILE_READ); }),
        error_line("trying to read past end of buffer") + error_line("failed to read file header"));
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(Decoder(std::string("/nonexistent.zova")).status, ZOVA_ERROR_FILE_OPEN);
              }),
              error_line("failed to open input file for decoding"));

    ZOVAfileHeader h = valid_header(8);
    std::vector<uint8_t> bytes = build_file(h, {{0, record(1, {1, 0, 0, 0, 0x00, 0x80})}});
    h = zova::header_from_bytes(bytes.data());
    h.frameCount = 0xFFFFFFFF;  // a table far larger than the file
    // Kept in step with the huge frame count, since a mismatch would add the duration warning to
    // the log compared below.
    h.duration = h.frameCount / h.framerate;
    zova::header_to_bytes(h, bytes.data());
    EXPECT_EQ(output_of([&] { EXPECT_EQ(Decoder(bytes).status, ZOVA_ERROR_INVALID_INPUT); }),
              error_line("invalid ZOVA file - table is larger than the file"));
    // Puts the frame table right again so that the audio table alone is at fault.
    h.frameCount = 1;
    h.duration = 0.1f;
    // Chosen to overflow: 8 * (2^62 - 1) wraps to 2^64 - 8 in 64 bits, and adding the table
    // offset, here the end of the file, wraps again to 8 bytes before that end. A plain sum of
    // offset and size would thus seem to fit.
    h.audioChunkCount = UINT64_MAX / 4;
    zova::header_to_bytes(h, bytes.data());
    EXPECT_EQ(output_of([&] { EXPECT_EQ(Decoder(bytes).status, ZOVA_ERROR_INVALID_INPUT); }),
              error_line("invalid ZOVA file - table is larger than the file"));
}

// Every file here has a good header, so the decoder opens and the damage shows only when frame 0
// is decoded. The payload lambda writes the parts in stream order: the bitmap, the handles with
// the low byte first, the empty bricks, then any extra bytes.
TEST(Decoder, DamagedRecords) {
    const ZOVAfileHeader h = valid_header(16);  // 8 cells: one bitmap word
    auto payload = [](uint32_t bitmap, std::vector<uint16_t> handles, size_t emptyBricks,
                      std::vector<uint8_t> extra = {}) {
        std::vector<uint8_t> p(4);
        std::memcpy(p.data(), &bitmap, 4);
        for (uint16_t hd : handles) {
            p.push_back(static_cast<uint8_t>(hd));
            p.push_back(static_cast<uint8_t>(hd >> 8));
        }
        for (size_t i = 0; i < emptyBricks; i++)
            p.insert(p.end(), kEmptyIntraBrick.begin(), kEmptyIntraBrick.end());
        p.insert(p.end(), extra.begin(), extra.end());
        return p;
    };
    // The top bit marks an intra brick: the case that uses a plain 9 is refused as predictive. The
    // 9 matches the nine bytes of each brick used here.
    const uint16_t intra = 0x8000 | 9;
    // The bitmap has one bit per cell, so 0x81 fills cells 0 and 7 and needs a brick count of 2.
    // In 0xFFFFFF01 only bit 0 lies within the 8 cells, so the count is 1. The record that is too
    // short has a second one behind it, whose offset ends it after two bytes, less than the four
    // of the brick count.
    const struct {
        const char* name;
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> records;
        ZOVAerror status;
        std::string firstLine;
        uint32_t bricks;
    } cases[] = {
        {"valid", {{0, record(2, payload(0x81, {intra, intra}, 2))}}, ZOVA_SUCCESS, "", 2},
        {"bits beyond the map are ignored",
         {{0, record(1, payload(0xFFFFFF01, {intra}, 1))}},
         ZOVA_SUCCESS,
         "",
         1},
        {"more bits than bricks",
         {{0, record(1, payload(0x3, {intra, intra}, 2))}},
         ZOVA_ERROR_INVALID_INPUT,
         "invalid ZOVA file - given number of bricks did not match contents of map",
         0},
        {"handles missing",
         {{0, record(2, payload(0x3, {intra}, 0))}},
         ZOVA_ERROR_INVALID_INPUT,
         "invalid ZOVA file - not enough brick handles written",
         0},
        {"data missing",
         {{0, record(2, payload(0x3, {intra, intra}, 1))}},
         ZOVA_ERROR_INVALID_INPUT,
         "invalid ZOVA file - not enough data present",
         0},
        {"predictive brick in an I-frame",
         {{0, record(1, payload(0x1, {9}, 1))}},
         ZOVA_ERROR_INVALID_INPUT,
         "invalid ZOVA file - predictive brick in an I-frame",
         0},
        {"unknown type",
         {{2, record(1, payload(0x1, {intra}, 1))}},
         ZOVA_ERROR_INVALID_INPUT,
         "invalid ZOVA file - unknown frame encoding type",
         0},
        {"first frame predictive",
         {{1, record(1, payload(0x1, {intra}, 1))}},
         ZOVA_ERROR_INVALID_INPUT,
         "invalid ZOVA file - first frame cannot be a p-frame",
         0},
        {"record too short",
         {{0, {1, 0}}, {0, record(1, payload(0x1, {intra}, 1))}},
         ZOVA_ERROR_FILE_READ,
         "invalid ZOVA file - not large enough to contain per-frame metadata",
         0},
        {"brick that does not decode",
         {{0, record(1, payload(0x1, {intra}, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}))}},
         ZOVA_ERROR_INVALID_INPUT,
         "brick bitmap decoding had incorrect number of voxels, possibly corrupted data",
         0},
    };
    for (const auto& c : cases) {
        const auto bytes = build_file(h, c.records);
        Decoder dec(bytes);
        // The decoder is made outside output_of, so anything logged on opening stays out of the
        // comparison.
        ASSERT_EQ(dec.status, ZOVA_SUCCESS) << c.name;
        OwnedFrame out;
        const std::string log = output_of([&] {
            EXPECT_EQ(zova_decoder_decode_frame(&dec.d, 0, 0, nullptr, &out.f), c.status) << c.name;
        });
        if (c.status == ZOVA_SUCCESS) {
            EXPECT_EQ(log, "") << c.name;
            EXPECT_EQ(zova_frame_get_num_bricks(&out.f), c.bricks) << c.name;
        } else {
            // Compares only the first line, the cause; the calls further out may add lines of
            // their own.
            EXPECT_EQ(log.substr(0, log.find('\n') + 1), error_line(c.firstLine)) << c.name;
            EXPECT_EQ(out.f.map, nullptr) << c.name;  // no frame handed out
        }
    }
    // Frame offsets that run backwards.
    auto bytes = build_file(
        h, {{0, record(1, payload(0x1, {intra}, 1))}, {0, record(1, payload(0x1, {intra}, 1))}});
    const ZOVAfileHeader hh = zova::header_from_bytes(bytes.data());
    uint64_t table[2];
    std::memcpy(table, bytes.data() + hh.frameTableOffset, 16);
    // Both records have type 0, so swapping whole entries changes only the offsets. Frame 0 now
    // starts at the later record, and the next offset lies before its start.
    std::swap(table[0], table[1]);
    std::memcpy(bytes.data() + hh.frameTableOffset, table, 16);
    Decoder swapped(bytes);
    OwnedFrame out;
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_decoder_decode_frame(&swapped.d, 0, 0, nullptr, &out.f),
                            ZOVA_ERROR_INVALID_INPUT);
              }),
              error_line("invalid ZOVA file - frame record lies outside the file") +
                  error_line("failed preparation for frame decoding"));
}

// A payload of many range-coded groups, so that bricks are decoded while
// later groups are still being range decoded: the frame, the status and the
// refusals must be those of decoding the whole stream first.
TEST(Decoder, BricksDecodedAlongsideTheirStream) {
    constexpr uint32_t kSide = 24;  // 13824 cells of empty intra bricks: ~75 groups
    // The payload comes to 153792 bytes: 1728 of bitmap, 27648 of handles and 124416 of bricks.
    constexpr uint32_t kCells = kSide * kSide * kSide;
    const uint16_t intra = 0x8000 | 9;
    // As long as a good brick, so swapping it in moves none of the bricks behind it and only this
    // one fails.
    const std::vector<uint8_t> undecodable = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
    // Every cell filled; brick `bad` undecodable, handle `predictive` a
    // predictive brick's (refused in an I-frame), none when past the map.
    auto payload = [&](uint32_t bad, uint32_t predictive) {
        // The division rounds up to whole 32-bit words; the 13824 cells fill exactly 432 of them,
        // with every bit set.
        std::vector<uint8_t> p(4 * ((kCells + 31) / 32), 0xFF);
        for (uint32_t k = 0; k < kCells; k++) {
            // Cells are numbered from 0 to kCells - 1, so passing kCells for either argument
            // matches no cell and leaves the payload intact.
            const uint16_t handle = k == predictive ? 9 : intra;
            p.push_back(static_cast<uint8_t>(handle));
            p.push_back(static_cast<uint8_t>(handle >> 8));
        }
        for (uint32_t k = 0; k < kCells; k++) {
            const auto& brick = k == bad ? undecodable : kEmptyIntraBrick;
            p.insert(p.end(), brick.begin(), brick.end());
        }
        return p;
    };
    // The last group loses its final bytes, so range decoding it fails.
    auto cut = [](std::vector<uint8_t> rec) {
        // Cut before build_file lays out the file, so the table offsets fit the shorter record and
        // only the range coding is broken.
        rec.resize(rec.size() - 4);
        return rec;
    };
    const std::string rangeFailed = error_line("trying to write past end of decompressed buffer") +
                                    error_line("failed to range code decode frame");
    // The last two cases hold two faults at once. The refused handle or bitmap is found early, yet
    // the failure of the last group must be what is reported, as it would be if the whole stream
    // were range decoded before anything else was looked at.
    const struct {
        const char* name;
        std::vector<uint8_t> record;
        ZOVAerror status;
        std::string log;
    } cases[] = {
        {"valid", record(kCells, payload(kCells, kCells)), ZOVA_SUCCESS, ""},
        {"last brick fails", record(kCells, payload(kCells - 1, kCells)), ZOVA_ERROR_INVALID_INPUT,
         error_line("brick bitmap decoding had incorrect number of voxels, possibly corrupted "
                    "data") +
             error_line("error while decoding brick")},
        {"refused handle", record(kCells, payload(kCells, kCells - 1)), ZOVA_ERROR_INVALID_INPUT,
         error_line("invalid ZOVA file - predictive brick in an I-frame")},
        {"group fails after a refused handle", cut(record(kCells, payload(kCells, 0))),
         ZOVA_ERROR_INVALID_INPUT, rangeFailed},
        {"group fails after the bitmap is refused",
         cut(record(kCells - 1, payload(kCells, kCells))), ZOVA_ERROR_INVALID_INPUT, rangeFailed},
    };
    // Repeated: a job started too early reads bytes only when it races
    // ahead of the range decoding.
    for (uint32_t threads : {1u, 2u, 8u, 1u, 2u, 8u, 1u, 2u, 8u}) {
        for (const auto& c : cases) {
            const auto bytes = build_file(valid_header(8 * kSide), {{0, c.record}});
            Decoder dec(bytes);
            ASSERT_EQ(dec.status, ZOVA_SUCCESS) << c.name;
            ASSERT_EQ(zova_decoder_set_thread_count(&dec.d, threads), ZOVA_SUCCESS);
            OwnedFrame out;
            const std::string log = output_of([&] {
                EXPECT_EQ(zova_decoder_decode_frame(&dec.d, 0, 0, nullptr, &out.f), c.status)
                    << c.name << " on " << threads;
            });
            // Compares the whole log, so a failure must be reported once and in the same words on
            // any number of threads.
            EXPECT_EQ(log, c.log) << c.name << " on " << threads;
            if (c.status == ZOVA_SUCCESS) {
                ASSERT_EQ(zova_frame_get_num_bricks(&out.f), kCells);
                // With every cell filled, bricks are numbered in cell order, so each map entry
                // equals its own index.
                for (uint32_t k = 0; k < kCells; k++)
                    ASSERT_EQ(out.f.map[k], k) << threads;
            }
        }
    }
}

TEST(Decoder, LastFrameFollowedByAudioDecodes) {
    // Audio accepted after the last frame lands between it and the tables.
    const EncodedClip clip("tail.zova", 2, 3, params(30), audio(1, 100, 2), 130);
    const RawFile file(clip.path);
    // The mask strips the frame type from the entry and leaves the offset. The check makes sure
    // that the last thing before the tables really is audio, without which the test would prove
    // nothing.
    ASSERT_GT(file.audioTable.back(), file.frameTable.back() & ZOVA_FRAME_OFFSET_MASK);
    Decoder fromFile(clip.path), fromMem(file.bytes);
    for (Decoder* dec : {&fromFile, &fromMem}) {
        auto frames = decode_all(&dec->d);
        EXPECT_TRUE(same_voxels(frames.back()->f, clip.recon.back()));
        free_all(frames);
    }
}

TEST(Decoder, Audio) {
    // 100 Hz, 2 channels of 2 bytes; 250 frames: chunks of 100, 100, 50.
    const std::string path = temp_path("audio_dec.zova");
    // Interleaved samples: audio frame f has its two channels at 2 * f and 2 * f + 1.
    std::vector<int16_t> pcm(2 * 250);
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = static_cast<int16_t>(i * 131 - 30000);
    // The smallest and largest 16-bit values, placed first so that the float conversion can be
    // checked at both ends of its range.
    pcm[0] = static_cast<int16_t>(0x8000);
    pcm[1] = 0x7FFF;
    {
        // The block ends after finish, so the file is complete before the decoder below opens it.
        ZOVAencoder enc;
        ASSERT_EQ(
            zova_encoder_create(&enc, 8, 8, 8, 30.0f, params(30), audio(2, 100, 2), path.c_str()),
            ZOVA_SUCCESS);
        OwnedFrame f(1, 1, 1);
        fill_scene(&f.f, 1, 0);
        ASSERT_EQ(zova_encoder_encode_frame(&enc, &f.f), ZOVA_SUCCESS);
        ASSERT_EQ(
            zova_encoder_accept_audio_frames(&enc, reinterpret_cast<uint8_t*>(pcm.data()), 250),
            ZOVA_SUCCESS);
        ASSERT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);
    }
    Decoder dec(path);
    ASSERT_EQ(zova_decoder_audio_frames(&dec.d), 250u);
    ZOVAaudio a;
    // One audio frame more than the 250 there are: the request is refused as a whole, not
    // shortened.
    EXPECT_EQ(zova_decoder_decode_audio(&dec.d, &a, 0, 251, ZOVA_AUDIO_FORMAT_RAW),
              ZOVA_ERROR_INVALID_INPUT);
    // The start and count add up to 1 in 64 bits, so a check of the sum alone would accept this
    // range.
    EXPECT_EQ(zova_decoder_decode_audio(&dec.d, &a, UINT64_MAX, 2, ZOVA_AUDIO_FORMAT_RAW),
              ZOVA_ERROR_INVALID_INPUT);

    // A run across a chunk boundary, in all three forms.
    ASSERT_EQ(zova_decoder_decode_audio(&dec.d, &a, 90, 30, ZOVA_AUDIO_FORMAT_RAW), ZOVA_SUCCESS);
    // Audio frame 90 starts at sample 180, and 30 frames of 4 bytes are compared. The chunk
    // boundary at frame 100 falls inside the run.
    EXPECT_EQ(0, std::memcmp(a.data, &pcm[180], 30 * 4));
    zova_decoder_free_audio(&dec.d, &a);
    ASSERT_EQ(zova_decoder_decode_audio(&dec.d, &a, 90, 30, ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED),
              ZOVA_SUCCESS);
    // Thirty frames of two channels make 60 floats in file order. Dividing by 32768 is exact in
    // float, so the values are compared with ==.
    for (int i = 0; i < 60; i++)
        ASSERT_EQ(static_cast<float*>(a.data)[i], pcm[180 + i] / 32768.0f);
    zova_decoder_free_audio(&dec.d, &a);
    ASSERT_EQ(zova_decoder_decode_audio(&dec.d, &a, 90, 30, ZOVA_AUDIO_FORMAT_FLOAT_PLANAR),
              ZOVA_SUCCESS);
    // Here data holds one pointer per channel. Channel 1 of frame 10 in the run is sample 180 + 20
    // + 1 = 201, from the first audio frame of the second chunk.
    for (int f = 0; f < 30; f++)
        for (int c = 0; c < 2; c++)
            ASSERT_EQ(static_cast<float**>(a.data)[c][f], pcm[180 + 2 * f + c] / 32768.0f);
    zova_decoder_free_audio(&dec.d, &a);

    ASSERT_EQ(zova_decoder_decode_audio(&dec.d, &a, 0, 250, ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED),
              ZOVA_SUCCESS);
    // The scale is the same for both signs, so -32768 reaches -1 exactly while 32767 stays just
    // below 1.
    EXPECT_EQ(static_cast<float*>(a.data)[0], -1.0f);
    EXPECT_EQ(static_cast<float*>(a.data)[1], 32767.0f / 32768.0f);
    zova_decoder_free_audio(&dec.d, &a);
    // Nothing asked, nothing read.
    ASSERT_EQ(zova_decoder_decode_audio(&dec.d, &a, 250, 0, ZOVA_AUDIO_FORMAT_FLOAT_PLANAR),
              ZOVA_SUCCESS);
    // Starting at the end is allowed as long as the count is 0. The call succeeds, so its result
    // is freed like any other.
    EXPECT_EQ(a.numFrames, 0u);
    zova_decoder_free_audio(&dec.d, &a);
}

TEST(Decoder, SampleWidths) {
    // One channel, 1 frame per chunk, of each width; raw always works,
    // float conversion only for 1 to 4 bytes.
    const struct {
        uint16_t bytes;
        // Low byte first, as in the file. FF FF 7F is 8388607, the largest 24-bit value, and is
        // divided by 2^23; in general the divisor is 2^(8 * bytes - 1).
        std::vector<uint8_t> sample;
        float expect;
    } cases[] = {
        {1, {0x80}, -1.0f},
        {1, {0x7F}, 127.0f / 128.0f},
        {2, {0x00, 0x80}, -1.0f},
        {3, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
        {4, {0xFF, 0xFF, 0xFF, 0xFF}, -1.0f / 2147483648.0f},
        {4, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {5, {1, 2, 3, 4, 5}, 0.0f},
    };
    for (const auto& c : cases) {
        const std::string path = temp_path("width.zova");
        {
            ZOVAencoder enc;
            ASSERT_EQ(zova_encoder_create(&enc, 8, 8, 8, 30.0f, params(30), audio(1, 4, c.bytes),
                                          path.c_str()),
                      ZOVA_SUCCESS);
            OwnedFrame f(1, 1, 1);
            fill_scene(&f.f, 1, 0);
            zova_encoder_encode_frame(&enc, &f.f);
            zova_encoder_accept_audio_frames(&enc, c.sample.data(), 1);
            ASSERT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);
        }
        Decoder dec(path);
        ZOVAaudio a;
        ASSERT_EQ(zova_decoder_decode_audio(&dec.d, &a, 0, 1, ZOVA_AUDIO_FORMAT_RAW), ZOVA_SUCCESS);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(a.data),
                                       static_cast<uint8_t*>(a.data) + c.bytes),
                  c.sample);
        zova_decoder_free_audio(&dec.d, &a);
        // Five bytes have no float form, so the request is refused with an error, and the loop
        // moves on before the check of the float value.
        if (c.bytes > 4) {
            output_of([&] {
                EXPECT_EQ(
                    zova_decoder_decode_audio(&dec.d, &a, 0, 1, ZOVA_AUDIO_FORMAT_FLOAT_PLANAR),
                    ZOVA_ERROR_INVALID_INPUT);
            });
            continue;
        }
        ASSERT_EQ(zova_decoder_decode_audio(&dec.d, &a, 0, 1, ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED),
                  ZOVA_SUCCESS);
        // Each expected value is exactly representable as a float, so the comparison needs no
        // tolerance.
        EXPECT_EQ(static_cast<float*>(a.data)[0], c.expect) << c.bytes;
        zova_decoder_free_audio(&dec.d, &a);
    }
}

// Truncations and flipped bytes anywhere in a real file: every outcome is a
// clean status (this also runs under the sanitizers).
TEST(Decoder, DamagedFilesNeverCrash) {
    const EncodedClip clip("damage.zova", 2, 4, params(2), audio(1, 10, 2), 7);
    const std::vector<uint8_t> good = read_all(clip.path);
    auto try_decode = [](const std::vector<uint8_t>& bytes) {
        ZOVAdecoder d;
        if (zova_decoder_create_from_mem(&d, bytes.size(), bytes.data()) != ZOVA_SUCCESS)
            return;
        // Zeroed on creation, so a frame that fails to decode still has a null map. The loop below
        // relies on that to tell whether the frame before can serve as a reference.
        std::vector<ZOVAframe> frames(d.common.frameCount);
        for (uint64_t k = 0; k < d.common.frameCount; k++) {
            ZOVAframeRef ref{k - 1, k > 0 ? &frames[k - 1] : nullptr};
            // After a failed frame the next one is still tried, without a reference, so a P-frame
            // is also decoded with its predecessor absent.
            zova_decoder_decode_frame(&d, k, k > 0 && frames[k - 1].map ? 1 : 0, &ref, &frames[k]);
        }
        // Destroys the frames that failed too, which are still zeroed.
        for (auto& f : frames)
            zova_frame_destroy(&f);
        ZOVAaudio a;
        // Audio is freed only after a successful call, and while the decoder it came from still
        // exists.
        for (auto format : {ZOVA_AUDIO_FORMAT_FLOAT_INTERLEAVED, ZOVA_AUDIO_FORMAT_RAW,
                            ZOVA_AUDIO_FORMAT_FLOAT_PLANAR})
            if (zova_decoder_decode_audio(&d, &a, 0, zova_decoder_audio_frames(&d), format) ==
                ZOVA_SUCCESS)
                zova_decoder_free_audio(&d, &a);
        zova_decoder_destroy(&d);
    };
    // Keeps the many expected error lines out of the test output.
    LogCapture quiet;
    // Takes every length up to 16, then steps that grow with the length: 7 bytes at length 96.
    // This covers the header closely without decoding once for each byte of the file.
    for (size_t len = 0; len < good.size(); len += 1 + len / 16)
        try_decode(std::vector<uint8_t>(good.begin(), good.begin() + len));
    // A fixed seed makes every run damage the same bits, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int i = 0; i < 400; i++) {
        std::vector<uint8_t> bytes = good;
        for (int flips = 0; flips < 1 + i % 4; flips++) {
            seed = seed * 1664525 + 1013904223;
            // Aim half of the damage at the header and tables.
            const size_t tail = good.size() - zova::header_from_bytes(good.data()).frameTableOffset;
            // Odd rounds keep this position, which can lie anywhere in the file. Even rounds
            // replace it with one in the 96 header bytes or in the last tail bytes, where the
            // tables are.
            size_t at = seed % bytes.size();
            if (i % 2 == 0)
                at = (seed >> 8) % 2 ? seed % 96 : bytes.size() - 1 - seed % tail;
            // Flips a single bit, chosen by the top byte of the seed. A round makes one to four
            // such flips, so some files carry several faults.
            bytes[at] ^= static_cast<uint8_t>(1u << (seed >> 24) % 8);
        }
        try_decode(bytes);
    }
}

// Six frames of 64 bricks with a group size of 4 include I-frames at 0 and 4 and P-frames in
// between. Each thread count must give the encoder's own reconstruction, not merely agree with the
// others.
TEST(Decoder, FramesDoNotDependOnTheThreadCount) {
    const EncodedClip clip("threads.zova", 4, 6, params(4));
    for (uint32_t threads : kThreadCounts) {
        Decoder dec(clip.path);
        ASSERT_EQ(dec.status, ZOVA_SUCCESS);
        ASSERT_EQ(zova_decoder_set_thread_count(&dec.d, threads), ZOVA_SUCCESS);
        // The caller is one of the threads: 1 leaves the pool without a worker.
        EXPECT_EQ(dec.d.threadPool->numThreads, zova::resolve_thread_count(threads) - 1);
        auto frames = decode_all(&dec.d);
        for (size_t k = 0; k < clip.recon.size(); k++)
            EXPECT_TRUE(same_voxels(frames[k]->f, clip.recon[k])) << threads << " frame " << k;
        free_all(frames);
    }
}

// 0 stands for the default of the moment the decoder is made or its count set.
TEST(Decoder, DefaultThreadCountIsResolvedWhenCreatedOrSet) {
    const EncodedClip clip("threads_default.zova", 2, 3, params(2));
    // Must come before the decoder, which reads the default as it is created: 3 threads less the
    // caller leave 2 workers.
    const DefaultThreadCount guard(3);
    Decoder dec(clip.path);
    ASSERT_EQ(dec.status, ZOVA_SUCCESS);
    EXPECT_EQ(dec.d.threadPool->numThreads, 2u);
    // An existing decoder keeps its pool when the default changes; only setting its count to 0
    // looks the default up again, and 1 thread less the caller leaves no worker.
    zova_set_default_thread_count(1);
    EXPECT_EQ(dec.d.threadPool->numThreads, 2u);
    ASSERT_EQ(zova_decoder_set_thread_count(&dec.d, 0), ZOVA_SUCCESS);
    EXPECT_EQ(dec.d.threadPool->numThreads, 0u);
    // With no workers the calling thread has to do all the decoding, and the frames must still be
    // the same.
    auto frames = decode_all(&dec.d);
    for (size_t k = 0; k < clip.recon.size(); k++)
        EXPECT_TRUE(same_voxels(frames[k]->f, clip.recon[k])) << "frame " << k;
    free_all(frames);
}
