// The version 1.0 decoder: files written by the test writer from current
// files decode to the same frames and audio, leave each brick's current
// encoding and handle behind, and damaged files fail cleanly.
#include <gtest/gtest.h>
#include <zova/codec.h>
#include <zova/decoder.h>

#include <random>

#include "container/file_fixture.hpp"
#include "core/thread_count.hpp"
#include "support/legacy_writer.hpp"
#include "support/log_capture.hpp"
#include "support/thread_counts.hpp"

using namespace zova_test;
using zova_legacy::Bytes;

namespace {

// Checks the version 1.0 decoder from two directions. Real clips are encoded in the current
// format, rewritten by zova_legacy::downgrade and decoded by both decoders in step, with
// expect_same_video comparing frames, rebuilt payloads and audio. Small records are also put
// together byte by byte, through header, intra_brick and one_frame_file, to pin down brick order,
// group splitting and the error given for a particular kind of damage. Legacy ties a decoder to
// the bytes it reads and to the log of its creation, so a test must look at status before it uses
// d.
struct Legacy {
    Bytes bytes;  // a memory source is borrowed for the decoder's life
    ZOVAdecoderLegacy d{};
    ZOVAerror status;
    std::string log;
    explicit Legacy(Bytes file) : bytes(std::move(file)) {
        // The source is the member bytes, not the constructor's argument, because the decoder goes
        // on reading from it after this call. The lambda stores the status while output_of
        // collects what was logged.
        log = output_of(
            [&] { status = zova_decoder_legacy_create_from_mem(&d, bytes.size(), bytes.data()); });
    }
    // Nothing is captured on this path, so log stays empty whatever happens, and bytes stays empty
    // because the decoder reads the file itself.
    explicit Legacy(const std::string& path)
        : status(zova_decoder_legacy_create_from_file(&d, path.c_str())) {}
    // A decoder whose creation failed is not destroyed. The body runs before the members are
    // released, so bytes is still there while the decoder shuts down.
    ~Legacy() {
        if (status == ZOVA_SUCCESS)
            zova_decoder_legacy_destroy(&d);
    }
};

// The current payload (handles and encodings in current order) that the
// per-cell results of the last decode describe: what the upgrade writes.
Bytes payload_from_cells(const ZOVAdecoderLegacy& d) {
    // The common header counts voxels and a brick is 8 voxels wide, so a 16 x 16 x 8 video has 2 *
    // 2 * 1 = 4 cells.
    const uint64_t cells = (d.common.width / 8) * (d.common.height / 8) * (d.common.depth / 8);
    Bytes handles, data;
    for (uint64_t i = 0; i < cells; i++) {
        // The map holds one bit per cell, lowest bit first: cell 37 is bit 5 of word 1. Clear
        // cells are skipped before their handle or data pointer is read.
        if (!(d.encodedMap[i / 32] >> (i % 32) & 1u))
            continue;
        // A handle carries the encoded length in its low bits next to the intra flag, so the
        // length must be masked out: 40 | 0x8000 copies 40 bytes.
        const uint16_t h = d.brickHandlesByCell[i];
        zova_legacy::append(handles, h);
        data.insert(data.end(), d.brickDataByCell[i],
                    d.brickDataByCell[i] + (h & ZOVA_BRICK_HANDLE_LENGTH_MASK));
    }
    // In the payload all handles come before all encodings. The two are therefore gathered apart
    // in one pass over the cells and joined here.
    handles.insert(handles.end(), data.begin(), data.end());
    return handles;
}

// The handles and encodings of frame k of a current file.
Bytes current_bricks(const Bytes& file, uint64_t offset, uint64_t mapWords) {
    uint32_t numBricks;
    std::memcpy(&numBricks, file.data() + offset, 4);
    ZOVAbufferWriter payload;
    zova_buffer_writer_create(&payload, 0);
    // The compressed stream starts after the 4-byte brick count. Its own length is not known here,
    // so the rest of the file is offered as input and the range decoder has to stop by itself.
    EXPECT_EQ(zova_rc_decode(file.size() - offset - 4, file.data() + offset + 4, &payload),
              ZOVA_SUCCESS);
    // The decompressed payload opens with the occupancy map, mapWords words of 4 bytes. It is
    // skipped so that the result lines up with payload_from_cells, and the copy is made before the
    // writer's buffer is released.
    Bytes out(payload.buf + 4 * mapWords, payload.buf + payload.len);
    zova_buffer_writer_destroy(&payload);
    return out;
}

// Works on the part that both decoders share, so one function serves both sides of the comparison.
// The byte count is audio frames * channels * bytes per sample: 10 frames of 2 channels at 2 bytes
// give 40 bytes.
Bytes raw_audio(ZOVAdecoderCommon* c) {
    ZOVAaudio a;
    const uint64_t total = zova_decoder_common_audio_frames(c);
    EXPECT_EQ(zova_decoder_common_decode_audio(c, &a, 0, total, ZOVA_AUDIO_FORMAT_RAW),
              ZOVA_SUCCESS);
    const uint64_t n = total * c->audioParams.numChannels * c->audioParams.bytesPerSample;
    Bytes out(static_cast<uint8_t*>(a.data), static_cast<uint8_t*>(a.data) + n);
    zova_decoder_common_free_audio(c, &a);
    return out;
}

// What a comparison went through, so that the cases are known to reach
// predictive bricks and frames of several groups.
struct Seen {
    uint64_t predictiveBricks = 0;
    uint64_t multiGroupFrames = 0;
};

// Decodes every frame of both files in order and compares frames, the
// per-cell results and the audio; the legacy decoder on `threads` threads.
void expect_same_video(const Bytes& current, const Bytes& legacyBytes, const std::string& what,
                       Seen* seen, uint32_t threads = 0) {
    // The ASSERT macros return from this helper alone; a calling test goes on with its next case
    // after a fatal failure here.
    ZOVAdecoder cur;
    ASSERT_EQ(zova_decoder_create_from_mem(&cur, current.size(), current.data()), ZOVA_SUCCESS);
    Legacy leg(legacyBytes);
    ASSERT_EQ(leg.status, ZOVA_SUCCESS) << what << leg.log;
    ASSERT_EQ(zova_decoder_legacy_set_thread_count(&leg.d, threads), ZOVA_SUCCESS);
    // The pool holds one thread fewer than the resolved count: a count of 3 gives 2 and a count of
    // 1 gives an empty pool.
    EXPECT_EQ(leg.d.threadPool->numThreads, zova::resolve_thread_count(threads) - 1);
    ASSERT_EQ(leg.d.common.frameCount, cur.common.frameCount);
    EXPECT_EQ(leg.d.common.width, cur.common.width);
    EXPECT_EQ(leg.d.common.depth, cur.common.depth);
    EXPECT_EQ(leg.d.encodingParams.gopSize, cur.common.encodingParams.gopSize);
    // Each decoder predicts from its own previous output. A wrong legacy frame is thus carried
    // into the P-frames after it instead of being hidden by a correct reference.
    OwnedFrame prevCur, prevLeg;
    for (uint64_t k = 0; k < cur.common.frameCount; k++) {
        OwnedFrame a, b;
        // For k = 0 the index wraps to the largest uint64_t. That does no harm, because k > 0 is
        // passed as the number of references and is 0 for the first frame.
        const ZOVAframeRef refCur{k - 1, &prevCur.f}, refLeg{k - 1, &prevLeg.f};
        ASSERT_EQ(zova_decoder_decode_frame(&cur, k, k > 0, &refCur, &a.f), ZOVA_SUCCESS);
        ASSERT_EQ(zova_decoder_legacy_decode_frame(&leg.d, k, k > 0, &refLeg, &b.f), ZOVA_SUCCESS)
            << what << " frame " << k;
        EXPECT_TRUE(same_voxels(a.f, b.f)) << what << " frame " << k;
        // A frame table entry packs the frame type into its high bits and the file offset into the
        // rest, hence the shift here and the mask below.
        EXPECT_EQ(leg.d.lastFrameType, cur.common.frameTable[k] >> ZOVA_FRAME_TYPE_SHIFT);
        EXPECT_EQ(leg.d.lastNumBricks, zova_frame_get_num_bricks(&a.f));
        // Equal voxels would not prove that the bricks were re-encoded correctly, so the handles
        // and encodings are also compared byte for byte with the payload of the current file.
        EXPECT_EQ(payload_from_cells(leg.d),
                  current_bricks(current, cur.common.frameTable[k] & ZOVA_FRAME_OFFSET_MASK,
                                 cur.encodedMapWords))
            << what << " frame " << k;
        // A frame's width, height and depth count bricks, unlike the voxel sizes in common, so
        // they are multiplied without dividing by 8.
        const uint64_t cells = uint64_t{b.f.width} * b.f.height * b.f.depth;
        for (uint64_t i = 0; i < cells; i++)
            if (b.f.map[i] != ZOVA_BRICK_IDX_EMPTY)
                seen->predictiveBricks += !(leg.d.brickHandlesByCell[i] & ZOVA_BRICK_HANDLE_INTRA);
        seen->multiGroupFrames += leg.d.numGroupWriters > 1;
        // The new frames become the references for k + 1. The older ones move into a and b, which
        // end with this iteration, so two frames per decoder are held at most.
        std::swap(prevCur.f, a.f);
        std::swap(prevLeg.f, b.f);
    }
    EXPECT_EQ(raw_audio(&leg.d.common), raw_audio(&cur.common)) << what;
    EXPECT_EQ(zova_decoder_legacy_audio_frames(&leg.d), zova_decoder_audio_frames(&cur));
    zova_decoder_destroy(&cur);
}

TEST(LegacyDecoder, WriterFilesDecodeToTheCurrentFilesFrames) {
    struct Case {
        const char* name;
        uint32_t bricks;
        int frames;
        uint32_t gop, mv;
        ZOVAaudioParams audio;
        uint64_t audioPerFrame;
        std::vector<uint32_t> groupSizes;
    };
    // A group size of 0 puts all bricks of a frame into one group and 1 gives each brick its own.
    // The larger sizes leave groups of several bricks, some of them uneven.
    const Case cases[] = {
        {"8cube_gop1_audio", 1, 3, 1, ZOVA_MOTION_VECTORS_OFF, audio(2, 7, 2), 5, {0, 1}},
        {"16cube_gop2_fast", 2, 5, 2, ZOVA_MOTION_VECTORS_FAST, audio(1, 10, 3), 4, {0, 3, 4}},
        {"24cube_gop3_full", 3, 6, 3, ZOVA_MOTION_VECTORS_FULL, {}, 0, {0, 5, 7}},
        {"32cube_gop30_off", 4, 4, 30, ZOVA_MOTION_VECTORS_OFF, audio(1, 50, 1), 30, {0, 1, 16}},
    };
    Seen seen;
    for (const Case& c : cases) {
        const EncodedClip clip(std::string("legacy_") + c.name + ".zova", c.bricks, c.frames,
                               params(c.gop, c.mv), c.audio, c.audioPerFrame);
        const Bytes current = read_all(clip.path);
        for (uint32_t b : c.groupSizes) {
            const Bytes legacy = zova_legacy::downgrade(current, b);
            ASSERT_FALSE(legacy.empty());
            expect_same_video(current, legacy, std::string(c.name) + " B=" + std::to_string(b),
                              &seen);
        }
    }
    // The totals run over all 51 decoded frames: 3 * 2 + 5 * 3 + 6 * 3 + 4 * 3. Group size 0 and
    // the one-brick clip cannot yield several groups, which leaves at most 30 frames for the
    // second limit. Shortening a clip or dropping a group size can therefore fail these checks
    // with the decoder unchanged.
    EXPECT_GT(seen.predictiveBricks, 50u);
    EXPECT_GT(seen.multiGroupFrames, 20u);
}

// Committed pairs of a current file and the version 1.0 file the writer made
// from it: a change to the writer cannot move the target unnoticed.
struct Fixture {
    const char* name;
    uint32_t bricks;
    int frames;
    uint32_t gop, mv;
    ZOVAaudioParams audio;
    uint64_t audioPerFrame;
    // Passed to the writer and also part of the legacy file's name, so changing it makes the tests
    // look for another file.
    uint32_t groupSize;
};
const Fixture kFixtures[] = {
    {"16cube_gop2_fast_audio", 2, 4, 2, ZOVA_MOTION_VECTORS_FAST, audio(1, 10, 2), 5, 3},
    {"24cube_gop3_full", 3, 3, 3, ZOVA_MOTION_VECTORS_FULL, {}, 0, 0},
};

std::string fixture_path(const Fixture& f, bool legacy) {
    // The second fixture, for example, is the pair legacy_24cube_gop3_full_1_1.zova and
    // legacy_24cube_gop3_full_groups_of_0_1_0.zova.
    return std::string(ZOVA_TESTS_DIR) + "/container/data/legacy_" + f.name +
           (legacy ? "_groups_of_" + std::to_string(f.groupSize) + "_1_0.zova" : "_1_1.zova");
}

TEST(LegacyDecoder, CommittedFixtures) {
    for (const Fixture& f : kFixtures) {
        const Bytes current = read_all(fixture_path(f, false));
        const Bytes legacy = read_all(fixture_path(f, true));
        ASSERT_FALSE(current.empty()) << fixture_path(f, false);
        ASSERT_FALSE(legacy.empty()) << fixture_path(f, true);
        // The writer must reproduce the committed file exactly. This check fails when the writer
        // changes, while the decode below still runs on the committed bytes and so tells a writer
        // change from a decoder change.
        EXPECT_EQ(zova_legacy::downgrade(current, f.groupSize), legacy) << f.name;
        Seen seen;
        expect_same_video(current, legacy, f.name, &seen);
    }
}

// The committed files again, on every thread count: frames, per-cell results
// and audio are those of the current decoder each time.
TEST(LegacyDecoder, FramesDoNotDependOnTheThreadCount) {
    for (const Fixture& f : kFixtures) {
        const Bytes current = read_all(fixture_path(f, false));
        const Bytes legacy = read_all(fixture_path(f, true));
        ASSERT_FALSE(legacy.empty()) << fixture_path(f, true);
        for (uint32_t threads : kThreadCounts) {
            Seen seen;
            expect_same_video(current, legacy, f.name + (" on " + std::to_string(threads)), &seen,
                              threads);
        }
    }
}

// 0 stands for the default of the moment the decoder is made or its count set.
TEST(LegacyDecoder, DefaultThreadCountIsResolvedWhenCreatedOrSet) {
    const DefaultThreadCount guard(3);
    Legacy leg(read_all(fixture_path(kFixtures[0], true)));
    ASSERT_EQ(leg.status, ZOVA_SUCCESS) << leg.log;
    // The guard makes the default 3, which resolves to 2 pool threads.
    EXPECT_EQ(leg.d.threadPool->numThreads, 2u);
    // A new default leaves an existing pool alone. The 0 passed below is resolved afresh, and a
    // default of 1 then empties the pool.
    zova_set_default_thread_count(1);
    EXPECT_EQ(leg.d.threadPool->numThreads, 2u);
    ASSERT_EQ(zova_decoder_legacy_set_thread_count(&leg.d, 0), ZOVA_SUCCESS);
    EXPECT_EQ(leg.d.threadPool->numThreads, 0u);
}

// Rewrites the fixtures: --gtest_also_run_disabled_tests --gtest_filter=*WriteFixtures
TEST(LegacyDecoder, DISABLED_WriteFixtures) {
    for (const Fixture& f : kFixtures) {
        const EncodedClip clip(std::string("fixture_") + f.name + ".zova", f.bricks, f.frames,
                               params(f.gop, f.mv), f.audio, f.audioPerFrame);
        // Both files of a pair come from the same encoded clip. Replacing one without the other
        // would break the exact match that CommittedFixtures asks for.
        const Bytes current = read_all(clip.path);
        write_all(fixture_path(f, false), current);
        write_all(fixture_path(f, true), zova_legacy::downgrade(current, f.groupSize));
    }
}

TEST(LegacyDecoder, FileSourceAndQueries) {
    // Seven frames with a group of pictures of 3 put I-frames at 0, 3 and 6, and 40 audio frames
    // per video frame make 7 * 40 = 280. The expected values below follow from these numbers.
    const EncodedClip clip("legacy_queries.zova", 2, 7, params(3), audio(1, 100, 2), 40);
    const Bytes legacy = zova_legacy::downgrade(read_all(clip.path), 2);
    const std::string path = temp_path("legacy_queries_1_0.zova");
    write_all(path, legacy);
    Legacy fromFile(path);
    ASSERT_EQ(fromFile.status, ZOVA_SUCCESS);
    ZOVAdecoderLegacy* d = &fromFile.d;
    EXPECT_EQ(d->encodingParams.maxBricksPerGroup, 2u);
    EXPECT_EQ(d->encodingParams.gopSize, 3u);
    uint64_t count = 0, indices[8];
    // Frame 5 builds on frame 4, which builds on I-frame 3, so the count is 2 and the list starts
    // at 3.
    ASSERT_EQ(zova_decoder_legacy_get_frame_dependencies(d, 5, &count, indices, 1), ZOVA_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(indices[0], 3u);
    EXPECT_EQ(zova_decoder_legacy_get_prev_i_frame_idx(d, 5), 3);
    EXPECT_EQ(zova_decoder_legacy_get_next_i_frame_idx(d, 4), 6);
    EXPECT_EQ(zova_decoder_legacy_audio_frames(d), 280u);
    ZOVAaudio a;
    // Audio is read before any video frame has been decoded, so it must not depend on state left
    // by a frame decode.
    ASSERT_EQ(zova_decoder_legacy_decode_audio(d, &a, 90, 30, ZOVA_AUDIO_FORMAT_FLOAT_PLANAR),
              ZOVA_SUCCESS);
    zova_decoder_legacy_free_audio(d, &a);

    // The last frame's range runs over the audio after it and into the tables.
    OwnedFrame prev;
    for (uint64_t k = 0; k < d->common.frameCount; k++) {
        OwnedFrame f;
        const ZOVAframeRef ref{k - 1, &prev.f};
        ASSERT_EQ(zova_decoder_legacy_decode_frame(d, k, k > 0, &ref, &f.f), ZOVA_SUCCESS);
        std::swap(prev.f, f.f);
    }
    // A P-frame without its predecessor.
    OwnedFrame f;
    // After the loop prev holds frame 6, but the reference calls it frame 3. Frame 5 needs frame
    // 4, so the supplied index alone has to get the request refused.
    const ZOVAframeRef wrong{3, &prev.f};
    std::string log = output_of([&] {
        EXPECT_EQ(zova_decoder_legacy_decode_frame(d, 5, 1, &wrong, &f.f), ZOVA_ERROR_RUNTIME);
    });
    // The whole log is compared, spelling included: first the reason, then the context added by
    // the calling function.
    EXPECT_EQ(log, error_line("neccesary dependencies were not supplied for decoding frame") +
                       error_line("failed preparation for frame decoding"));
}

TEST(LegacyDecoder, RejectsTheCurrentVersion) {
    const EncodedClip clip("legacy_v11.zova", 1, 1, params(1));
    Legacy d(read_all(clip.path));
    EXPECT_EQ(d.status, ZOVA_ERROR_INVALID_INPUT);
    EXPECT_EQ(
        d.log,
        error_line("invalid ZOVA file - mismatched version! expected 1.0.0.0 but got 1.1.0.3"));
}

// ---- hand-made records ------------------------------------------------------

ZOVAfileHeaderLegacy header(uint32_t w, uint32_t h, uint32_t dpt, uint32_t groupSize) {
    // Fields that are not set below stay zero.
    ZOVAfileHeaderLegacy l{};
    l.magic = ZOVA_MAGIC_WORD;
    l.version = ZOVA_VERSION_LEGACY;
    l.width = w;
    l.height = h;
    l.depth = dpt;
    // A rate of 10 for 0.1 seconds describes a single frame.
    l.framerate = 10.0f;
    l.duration = 0.1f;
    l.encodingParams.gopSize = 10;
    l.encodingParams.maxBricksPerGroup = groupSize;
    return l;
}

// Type 0 marks an I-frame, so by default the record has to decode without a reference.
Bytes one_frame_file(const ZOVAfileHeaderLegacy& h, const Bytes& record, uint64_t type = 0) {
    return zova_legacy::assemble(h, {{true, type, record}});
}

// A brick of `filled` voxels of one colour at the start, as a legacy intra brick.
zova_legacy::LegacyBrick intra_brick(uint32_t filled, uint32_t colour) {
    // The brick starts out zeroed, which leaves the voxels from `filled` onwards empty. The same
    // number is stored beside the bytes as the brick's voxel count.
    ZOVAbrick b{};
    for (uint32_t i = 0; i < filled; i++)
        b.voxels[i] = colour;
    ZOVAbufferWriter w;
    zova_buffer_writer_create(&w, 0);
    EXPECT_EQ(zova_brick_encode_intra(&b, &w, 8, 0.0f), ZOVA_SUCCESS);
    // The encoder's length and the intra flag are joined into a current handle, from which
    // legacy_brick makes the old form, one type byte longer. This has to happen before the
    // writer's buffer is destroyed.
    zova_legacy::LegacyBrick out{
        zova_legacy::legacy_brick(static_cast<uint16_t>(w.len | ZOVA_BRICK_HANDLE_INTRA), w.buf),
        filled};
    zova_buffer_writer_destroy(&w);
    return out;
}

struct Decode {
    ZOVAerror status;
    std::string log;
    OwnedFrame frame;
};

// Passes no references, so it suits a first frame that is an I-frame.
void decode_first(ZOVAdecoderLegacy* d, Decode* out) {
    out->log = output_of(
        [&] { out->status = zova_decoder_legacy_decode_frame(d, 0, 0, nullptr, &out->frame.f); });
}

TEST(LegacyDecoder, BrickOrderHandlesAndAddresses) {
    // 2 x 2 x 1 bricks, all occupied: version 1.0 numbers (0,0,0), (0,1,0),
    // (1,0,0), (1,1,0). Brick j has j + 1 voxels; brick 0 has 31, so that its
    // intra encoding is 40 bytes (41 with the type byte).
    std::vector<zova_legacy::LegacyBrick> bricks;
    const uint32_t filled[] = {31, 2, 3, 4};
    for (uint32_t j = 0; j < 4; j++)
        bricks.push_back(intra_brick(filled[j], rgb(10 * j, 20, 30)));
    // The handle of 40 and the data offset of 1 checked at the end both rest on this size. If the
    // intra encoding changes, this line fails first.
    ASSERT_EQ(bricks[0].bytes.size(), 41u);
    const Bytes file =
        one_frame_file(header(16, 16, 8, 0), zova_legacy::frame_record({0xF}, bricks, 0));
    Legacy d(file);
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    Decode out;
    decode_first(&d.d, &out);
    ASSERT_EQ(out.status, ZOVA_SUCCESS) << out.log;
    const uint32_t expected[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    for (uint32_t j = 0; j < 4; j++) {
        const uint32_t* p = &d.d.brickPositions[3 * j];
        EXPECT_EQ(p[0], expected[j][0]);
        EXPECT_EQ(p[1], expected[j][1]);
        // The brick order lets y run before x, while the map index lets x run first. Brick 1 at
        // (0,1,0) is therefore found in cell 0 + 2 * 1 = 2, and brick 2 at (1,0,0) in cell 1.
        const uint32_t cell = p[0] + 2 * p[1];
        EXPECT_EQ(out.frame.f.map[cell], j);
        EXPECT_EQ(zova_brick_get_num_voxels(&out.frame.f.bricks[j]), filled[j]);
    }
    // Cell 0 holds brick 0: handle 40 | intra, data one byte past its type byte.
    EXPECT_EQ(d.d.brickHandlesByCell[0], 40 | 0x8000);
    EXPECT_EQ(d.d.brickDataByCell[0], d.d.groupWriters[0].buf + 1);
    EXPECT_EQ(d.d.numGroupWriters, 1u);
    EXPECT_EQ(d.d.lastNumBricks, 4u);
}

TEST(LegacyDecoder, GroupSplit) {
    // Ten bricks at no more than 4 per group need 3 groups. They are spread evenly, 10 / 3 = 3
    // with 1 left over for the first group, giving 4, 3, 3 and not 4, 4, 2. The pairs are first
    // brick and count.
    const auto split = zova_legacy::group_split(10, 4);
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{0, 4}, {4, 3}, {7, 3}};
    EXPECT_EQ(split, expected);
    EXPECT_EQ(zova_legacy::group_split(10, 0).size(), 1u);
    EXPECT_EQ(zova_legacy::group_split(0, 4).size(), 0u);

    // Ten bricks in a 40 x 8 x 16 frame, groups of at most 4: three writers
    // that hold 4, 3 and 3 bricks.
    std::vector<zova_legacy::LegacyBrick> bricks;
    // Growing voxel counts let the bricks differ, so that a brick placed in the wrong group can
    // show up in a group's length.
    for (uint32_t j = 0; j < 10; j++)
        bricks.push_back(intra_brick(j + 1, rgb(j, 2 * j, 3 * j)));
    const Bytes file =
        one_frame_file(header(40, 8, 16, 4), zova_legacy::frame_record({0x3FF}, bricks, 4));
    Legacy d(file);
    ASSERT_EQ(d.status, ZOVA_SUCCESS);
    Decode out;
    decode_first(&d.d, &out);
    ASSERT_EQ(out.status, ZOVA_SUCCESS) << out.log;
    ASSERT_EQ(d.d.numGroupWriters, 3u);
    const uint64_t groupBricks[] = {4, 3, 3};
    for (uint32_t g = 0; g < 3; g++) {
        uint64_t expectedLen = 0;
        // The groups start at bricks 0, 4 and 7. The sizes summed are those of the legacy bricks,
        // so the type bytes count towards the writer's length.
        for (uint32_t k = 0; k < groupBricks[g]; k++)
            expectedLen += bricks[(g == 0 ? 0 : g == 1 ? 4 : 7) + k].bytes.size();
        EXPECT_EQ(d.d.groupWriters[g].len, expectedLen) << g;
    }
}

TEST(LegacyDecoder, EmptyFrame) {
    // G = 0: no group table, and the voxel count must be 0.
    for (uint64_t voxels : {0, 1}) {
        Bytes record;
        // The record is 16 bytes: a 4-byte brick count, an 8-byte voxel count and one 4-byte map
        // word, which covers the frame's two cells.
        zova_legacy::append(record, uint32_t{0});
        zova_legacy::append(record, voxels);
        zova_legacy::append(record, uint32_t{0});
        Legacy d(one_frame_file(header(16, 8, 8, 0), record));
        ASSERT_EQ(d.status, ZOVA_SUCCESS);
        Decode out;
        decode_first(&d.d, &out);
        if (voxels == 0) {
            EXPECT_EQ(out.status, ZOVA_SUCCESS) << out.log;
            EXPECT_EQ(zova_frame_get_num_bricks(&out.frame.f), 0u);
            EXPECT_EQ(d.d.numGroupWriters, 0u);
        } else {
            EXPECT_EQ(out.status, ZOVA_ERROR_INVALID_INPUT);
        }
    }
}

// One-frame files of 4 x 1 x 1 bricks with two occupied cells, one group
// each, damaged on purpose; each case names the expected status and message.
TEST(LegacyDecoder, RecordFaults) {
    const std::vector<zova_legacy::LegacyBrick> bricks{intra_brick(5, rgb(1, 2, 3)),
                                                       intra_brick(7, rgb(4, 5, 6))};
    // 0x5 occupies cells 0 and 2. The bricks hold 5 + 7 = 12 voxels, and a group size of 1 makes
    // two table entries, each an 8-byte offset followed by an 8-byte voxel count.
    const Bytes good = zova_legacy::frame_record({0x5}, bricks, 1);
    // Offsets: 0 numBricks, 4 numVoxels, 12 bitmap, 16 group table (2 x 16), 48 area.
    auto with = [&](uint64_t at, auto value) {
        // Patches a copy, so the cases do not affect one another. The type of the value sets how
        // many bytes are overwritten, which is why the cases spell out uint32_t or uint64_t.
        Bytes r = good;
        std::memcpy(r.data() + at, &value, sizeof(value));
        return r;
    };
    struct Case {
        const char* name;
        Bytes record;
        ZOVAerror status;
        std::string firstLine;
    };
    // The numbers sit just past a limit. Two bricks hold 2 * 512 = 1024 voxels, so 1025 is one too
    // many. Cutting at 8, 14 and 40 bytes ends the record inside the voxel count, the bitmap and
    // the group table. Counts of 5 and 6 add up to 11, not 12. An offset of 2^64 - 8 would pass a
    // bounds check whose addition wraps, and a count of 2^64 - 7 plus 7 wraps to 0.
    const Case cases[] = {
        {"record too short for numVoxels", Bytes(good.begin(), good.begin() + 8),
         ZOVA_ERROR_FILE_READ, error_line("trying to read past end of buffer")},
        {"bitmap longer than the record", Bytes(good.begin(), good.begin() + 14),
         ZOVA_ERROR_FILE_READ, error_line("failed to read encoded map from decompressed stream")},
        {"bits differ from numBricks", with(0, uint32_t{3}), ZOVA_ERROR_INVALID_INPUT,
         error_line("invalid ZOVA file - given number of bricks did not match contents of map")},
        {"numBricks above the cell count", with(0, uint32_t{0xFFFFFFFF}), ZOVA_ERROR_INVALID_INPUT,
         error_line("invalid ZOVA file - given number of bricks did not match contents of map")},
        {"voxels beyond the bricks", with(4, uint64_t{1025}), ZOVA_ERROR_INVALID_INPUT,
         error_line("invalid ZOVA file - voxel count is larger than the bricks can hold")},
        {"group table larger than the record", Bytes(good.begin(), good.begin() + 40),
         ZOVA_ERROR_INVALID_INPUT,
         error_line("invalid ZOVA file - brick group table is larger than the frame record")},
        {"group offset past the area", with(32, uint64_t{good.size()}), ZOVA_ERROR_INVALID_INPUT,
         error_line("invalid ZOVA file - brick group offset lies outside the group data area")},
        {"group offset wraps", with(16, uint64_t{0} - 8), ZOVA_ERROR_INVALID_INPUT,
         error_line("invalid ZOVA file - brick group offset lies outside the group data area")},
        {"group stream cut by the record's end", Bytes(good.begin(), good.end() - 1),
         ZOVA_ERROR_INVALID_INPUT,
         error_line("in buffer not large enough to hold all encoded data")},
        {"voxel counts one short", with(40, uint64_t{6}), ZOVA_ERROR_INVALID_INPUT,
         error_line("sum of group voxel counts did not match given given voxel count")},
        {"voxel counts wrap", with(24, uint64_t{0} - 7), ZOVA_ERROR_INVALID_INPUT,
         error_line("sum of group voxel counts did not match given given voxel count")},
    };
    for (const Case& c : cases) {
        // A good frame follows, so that the damaged record ends where it is cut.
        Legacy d(
            zova_legacy::assemble(header(32, 8, 8, 1), {{true, 0, c.record}, {true, 0, good}}));
        ASSERT_EQ(d.status, ZOVA_SUCCESS) << c.name;
        Decode out;
        decode_first(&d.d, &out);
        EXPECT_EQ(out.status, c.status) << c.name;
        // Only the start of the log is compared, since callers may add lines of context after the
        // first one.
        EXPECT_EQ(out.log.substr(0, c.firstLine.size()), c.firstLine) << c.name << out.log;
        EXPECT_EQ(out.frame.f.map, nullptr) << c.name;  // no frame handed out
        // A failed decode must leave no group writers counted, even when the fault is found after
        // the groups were set up.
        EXPECT_EQ(d.d.numGroupWriters, 0u) << c.name;
    }
}

TEST(LegacyDecoder, PredictiveBrickInAnIFrame) {
    ZOVAframe prev;
    ASSERT_EQ(zova_frame_create(&prev, 1, 1, 1), ZOVA_SUCCESS);
    Bytes brick{ZOVA_LEGACY_BRICK_PREDICTIVE, 0, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0x04, 1, 0, 0, 0, 7};
    // The same record serves both frame types below, with a voxel count of 0 for its brick.
    const Bytes record = zova_legacy::frame_record({1}, {{brick, 0}}, 0);
    // Type 1 is a P-frame and must accept the record, which shows that the refusal under type 0
    // comes from the frame type and not from a malformed brick.
    for (uint64_t type : {0, 1}) {
        const Bytes file = zova_legacy::assemble(
            header(8, 8, 8, 0),
            {{true, 0, zova_legacy::frame_record({1}, {intra_brick(3, 0xFF)}, 0)},
             {true, type, record}});
        Legacy d(file);
        ASSERT_EQ(d.status, ZOVA_SUCCESS);
        OwnedFrame f;
        // Frame 0 of the file is not decoded here. The caller's own 1 x 1 x 1 frame is handed in
        // under index 0 as the reference.
        const ZOVAframeRef ref{0, &prev};
        ZOVAerror status;
        const std::string log =
            output_of([&] { status = zova_decoder_legacy_decode_frame(&d.d, 1, 1, &ref, &f.f); });
        if (type == 1) {
            EXPECT_EQ(status, ZOVA_SUCCESS) << log;
        } else {
            EXPECT_EQ(status, ZOVA_ERROR_INVALID_INPUT);
            EXPECT_EQ(log, error_line("invalid ZOVA file - predictive brick in an I-frame"));
        }
    }
    zova_frame_destroy(&prev);
}

TEST(LegacyDecoder, DamagedFilesFailCleanly) {
    const EncodedClip clip("legacy_damage.zova", 2, 4, params(2), audio(1, 10, 2), 7);
    const Bytes legacy = zova_legacy::downgrade(read_all(clip.path), 3);
    ASSERT_FALSE(legacy.empty());
    auto exercise = [](const Bytes& bytes) {
        LogCapture quiet;
        ZOVAdecoderLegacy d;
        // Refusing the file at creation is a valid outcome for damaged input. There is then no
        // decoder to destroy.
        if (zova_decoder_legacy_create_from_mem(&d, bytes.size(), bytes.data()) != ZOVA_SUCCESS)
            return;
        // Zeroed because the first pass of the loop destroys it before any frame has been stored
        // in it.
        ZOVAframe previous{};
        bool have = false;
        for (uint64_t k = 0; k < d.common.frameCount; k++) {
            ZOVAframe f;
            const ZOVAframeRef ref{k - 1, &previous};
            // After a failed frame no reference is offered, so a P-frame that follows has to be
            // refused, while a later I-frame can still decode.
            const ZOVAerror status = zova_decoder_legacy_decode_frame(&d, k, have, &ref, &f);
            if (status == ZOVA_SUCCESS) {
                EXPECT_EQ(zova_frame_get_num_bricks(&f), d.lastNumBricks);
                payload_from_cells(d);  // every per-cell address is readable
            } else {
                EXPECT_EQ(f.map, nullptr);
            }
            // The old reference may go only after the decode that used it. f is kept even when it
            // failed and is destroyed on the next pass, so a failed decode has to leave it fit for
            // that.
            zova_frame_destroy(&previous);
            previous = f;
            have = status == ZOVA_SUCCESS;
        }
        zova_frame_destroy(&previous);
        ZOVAaudio a;
        if (zova_decoder_legacy_decode_audio(&d, &a, 0, zova_decoder_legacy_audio_frames(&d),
                                             ZOVA_AUDIO_FORMAT_FLOAT_PLANAR) == ZOVA_SUCCESS)
            zova_decoder_legacy_free_audio(&d, &a);
        zova_decoder_legacy_destroy(&d);
    };
    // The step grows with the length: each length below 16 is tried, while at 160 the next cut is
    // 11 bytes further. The start of the file is thus covered densely without one run per byte.
    for (size_t len = 0; len < legacy.size(); len += 1 + len / 16)
        exercise(Bytes(legacy.begin(), legacy.begin() + len));
    // The fixed seed gives the same 400 damaged files on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 400; trial++) {
        Bytes b = legacy;
        // Every other flip lands in the first 2 KiB: header, first record's
        // bitmap, group table and frequencies.
        const size_t at = trial % 2 ? rng() % std::min<size_t>(b.size(), 2048) : rng() % b.size();
        // Flips exactly one bit, so the byte is certain to differ from the original.
        b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        exercise(b);
    }
}

}  // namespace
