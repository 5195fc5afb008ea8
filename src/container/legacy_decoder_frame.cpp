// Decoding one version 1.0 frame record: the plain bitmap in version 1.0
// brick order, then the brick groups, each range-decoded and its bricks
// decoded by one task. The decoded groups are kept: the bricks'
// version 1.1 encodings are read from them in place by the upgrade.
#include <zova/codec.h>
#include <zova/decoder.h>
#include <zova/range_coder.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "container/decoder_messages.hpp"
#include "container/legacy_decoder_job.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "core/work_split.hpp"
#include "frame/map_walk.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace {

// The longest version 1.0 brick encoding apart from its one assignment byte
// per filled voxel: type byte, motion vector, 512 run bytes, centroid count
// and 255 centroids of 4 bytes.
constexpr uint64_t kMaxBrickBytesWithoutVoxels = 1 + 3 + 512 + 1 + 4 * 255;

// Must agree with the cell count in legacy_max_groups and finish_create, since the scratch arrays
// and the bitmap length are sized from the same product.
uint64_t map_cells(const ZOVAdecoderCommon& c) {
    return (c.width / 8) * (c.height / 8) * (c.depth / 8);
}

// A stored group size of 0 means one group for the whole frame: 300 bricks give a size of 300.
// With no bricks either, the result is 1, so the split never gets a size of zero.
uint32_t group_size(const ZOVAdecoderLegacy& d, uint32_t numBricks) {
    const uint32_t b = d.encodingParams.maxBricksPerGroup;
    return b != 0 ? b : (numBricks > 0 ? numBricks : 1);
}

// Per-cell results and scratch, allocated for the first frame whose record
// holds a bitmap of the header's size, and kept.
ZOVAerror create_scratch(ZOVAdecoderLegacy* d) {
    // encodedMap stands for all five arrays: they are either all present or, after a failure
    // below, all null.
    if (d->encodedMap != nullptr)
        return ZOVA_SUCCESS;
    const uint64_t cells = map_cells(d->common);
    // Rounded up, so 100 cells at 64 bricks per group need (100 + 63) / 64 = 2 writers.
    const uint64_t maxGroups = zova::legacy_max_groups(*d);
    // release() hands each array to the decoder record, and zova_decoder_legacy_destroy frees it.
    d->encodedMap = zova::allocate_array<uint32_t>(d->encodedMapWords).release();
    // Three coordinates per brick. Sizing by cells is enough for every frame, because
    // locate_record rejects more bricks than cells.
    d->brickPositions = zova::allocate_array<uint32_t>(3 * cells).release();
    d->brickHandlesByCell = zova::allocate_array<uint16_t>(cells).release();
    d->brickDataByCell = zova::allocate_array<const uint8_t*>(cells).release();
    // legacy_decoder_job takes a null buf as "not created yet", so the entries have to start out
    // zeroed.
    d->groupWriters = zova::allocate_array<ZOVAbufferWriter>(maxGroups).release();
    if (d->encodedMap != nullptr && d->brickPositions != nullptr &&
        d->brickHandlesByCell != nullptr && d->brickDataByCell != nullptr &&
        d->groupWriters != nullptr)
        return ZOVA_SUCCESS;
    // Any of the five may have failed, so all are dropped. The pointers must be nulled as well: a
    // leftover encodedMap would make the next call report success, and destroy would free the
    // memory a second time.
    std::free(d->encodedMap);
    std::free(d->brickPositions);
    std::free(d->brickHandlesByCell);
    std::free(d->brickDataByCell);
    std::free(d->groupWriters);
    d->encodedMap = nullptr;
    d->brickPositions = nullptr;
    d->brickHandlesByCell = nullptr;
    d->brickDataByCell = nullptr;
    d->groupWriters = nullptr;
    return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate decoder scratch buffers");
}

// Set bits among the first `cells` bits of the bitmap.
uint64_t count_set_cells(const uint8_t* bitmap, uint64_t cells) {
    uint64_t count = 0;
    for (uint64_t w = 0; w < cells / 32; w++) {
        uint32_t word;
        // The bitmap starts at an arbitrary byte of the record, so words are copied out instead of
        // read through a cast pointer.
        std::memcpy(&word, bitmap + 4 * w, 4);
        count += static_cast<uint64_t>(std::popcount(word));
    }
    // Only the low bits of the last word belong to cells. For 100 cells, three whole words cover
    // 96, and the mask (1 << 4) - 1 = 15 keeps the remaining 4. With a multiple of 32 there is no
    // such word, and reading one would run past the bitmap.
    if (cells % 32 != 0) {
        uint32_t word;
        std::memcpy(&word, bitmap + 4 * (cells / 32), 4);
        count += static_cast<uint64_t>(std::popcount(word & ((1u << (cells % 32)) - 1)));
    }
    return count;
}

// The parts of one record, located and checked before anything is
// allocated from them.
struct LegacyRecord {
    uint64_t numVoxels = 0;
    // This pointer and the two below point into the encoded record and own nothing, so they are
    // usable only as long as the record's bytes are.
    const uint8_t* bitmap = nullptr;
    const uint8_t* groupTable = nullptr;
    const uint8_t* area = nullptr;  // group data area, to the end of the record
    uint64_t areaLen = 0;
    zova::WorkSplit split{0};
};

// `index` counts 8-byte values, not groups. Group g has its data offset at 2 * g and its voxel
// count at 2 * g + 1. The copy allows for a table that is not aligned.
uint64_t table_u64(const uint8_t* table, uint64_t index) {
    uint64_t v;
    std::memcpy(&v, table + 8 * index, 8);
    return v;
}

// Walks the record front to back: 8 bytes of voxel count, the bitmap, the group table, then the
// group data up to the end. Each part is checked against the bytes that remain before a pointer to
// it is formed.
ZOVAerror locate_record(const ZOVAdecoderLegacy& d, const uint8_t* encoded, uint64_t encodedLen,
                        uint32_t numBricks, LegacyRecord* r) {
    ZOVAbufferReader reader;
    zova_buffer_reader_create(&reader, encoded, encodedLen);
    // Has to succeed before encodedLen - 8 is computed below, because that subtraction would wrap
    // for a shorter record.
    ZOVA_TRY(zova_buffer_reader_read(&reader, 8, &r->numVoxels));
    const uint64_t cells = map_cells(d.common);
    const uint64_t bitmapBytes = 4 * d.encodedMapWords;
    if (encodedLen - 8 < bitmapBytes)
        return zova::fail(zova::kMapReadFailure);
    r->bitmap = encoded + 8;
    // This match is what keeps build_map in bounds: it hands out one slot per set bit, and the
    // frame has room for exactly numBricks of them. The comparison with cells comes first and
    // spares the count when it already fails.
    if (numBricks > cells || count_set_cells(r->bitmap, cells) != numBricks)
        return zova::fail(zova::kMapMismatch);
    // The product is formed in 64 bits, so a large brick count cannot wrap and slip under the
    // limit.
    if (r->numVoxels > uint64_t{numBricks} * ZOVA_BRICK_LEN)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid ZOVA file - voxel count is larger than the bricks can hold");

    // The number of jobs fixes the length of the group table, so the split must be known before
    // the table can be measured.
    r->split = zova::WorkSplit(numBricks, group_size(d, numBricks));
    const uint64_t afterBitmap = encodedLen - 8 - bitmapBytes;
    const uint64_t tableBytes = uint64_t{ZOVA_LEGACY_GROUP_ENTRY_SIZE} * r->split.jobs;
    if (afterBitmap < tableBytes)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid ZOVA file - brick group table is larger than the frame record");
    r->groupTable = r->bitmap + bitmapBytes;
    r->area = r->groupTable + tableBytes;
    r->areaLen = afterBitmap - tableBytes;
    // An offset equal to areaLen passes and describes an empty group. A larger one would make
    // areaLen - offset wrap in decode_groups. The offsets need not be in ascending order.
    for (uint32_t g = 0; g < r->split.jobs; g++)
        if (table_u64(r->groupTable, 2 * uint64_t{g}) > r->areaLen)
            return zova::fail(
                ZOVA_ERROR_INVALID_INPUT,
                "invalid ZOVA file - brick group offset lies outside the group data area");
    return ZOVA_SUCCESS;
}

// Map and brick positions in version 1.0 order: x outermost, z innermost.
void build_map(ZOVAdecoderLegacy* d, ZOVAframe* frame) {
    // Slots are numbered in walk order, which is the order the bricks follow in the groups, while
    // cell numbers run x fastest. In a full 2 x 1 x 2 map, cells 0, 2, 1, 3 are visited in turn
    // and get slots 0, 1, 2, 3.
    uint32_t j = 0;
    uint32_t* positions = d->brickPositions;
    const uint32_t* words = d->encodedMap;
    zova::for_each_cell_x_outermost(frame->width, frame->height, frame->depth,
                                    [&](uint32_t bx, uint32_t by, uint32_t bz, uint32_t cell) {
                                        // The shift binds tighter than the mask, so this tests bit
                                        // cell % 32 of the word.
                                        if (words[cell / 32] >> (cell % 32) & 1u) {
                                            frame->map[cell] = j;
                                            positions[3 * uint64_t{j}] = bx;
                                            positions[3 * uint64_t{j} + 1] = by;
                                            positions[3 * uint64_t{j} + 2] = bz;
                                            j++;
                                        } else {
                                            frame->map[cell] = ZOVA_BRICK_IDX_EMPTY;
                                        }
                                    });
}

// Adds one job per group and waits; returns the first failed group's status.
ZOVAerror decode_groups(ZOVAdecoderLegacy* d, const LegacyRecord& r, const ZOVAframe* lastFrame,
                        ZOVAframe* frame) {
    const uint32_t groups = r.split.jobs;
    // One slot per group lets each task report its result without a lock.
    auto statuses = zova::allocate_array<ZOVAerror>(groups);
    if (!statuses)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate decoder scratch buffers");
    // Lives on this stack frame while the jobs hold its address, so the function must not return
    // while tasks are still running.
    const ZOVAdecoderLegacyFrameJobs shared{d, frame, lastFrame};
    uint64_t voxelSum = 0;
    for (uint32_t g = 0; g < groups; g++) {
        const uint64_t offset = table_u64(r.groupTable, 2 * uint64_t{g});
        const uint64_t voxels = table_u64(r.groupTable, 2 * uint64_t{g} + 1);
        const uint32_t bricks = r.split.count(g);
        // The sum sticks at UINT64_MAX instead of wrapping, so huge counts cannot come round to
        // the expected total. For example, 10 plus UINT64_MAX - 3 gives UINT64_MAX.
        voxelSum = voxels > UINT64_MAX - voxelSum ? UINT64_MAX : voxelSum + voxels;
        // A damaged stream cannot grow the output past what the bricks hold.
        const uint64_t voxelBytes = std::min(r.numVoxels, uint64_t{bricks} * ZOVA_BRICK_LEN);
        // The output limit is 1 + 3 + 512 + 1 + 1020 = 1537 bytes per brick plus one per voxel: 2
        // bricks in a frame of 100 voxels may decode to 2 * 1537 + 100 = 3174 bytes. The length
        // runs to the end of the record, because the table stores only where a group starts.
        const ZOVAdecoderLegacyJob job{&shared,
                                       r.areaLen - offset,
                                       r.area + offset,
                                       bricks * kMaxBrickBytesWithoutVoxels + voxelBytes,
                                       r.split.first(g),
                                       bricks,
                                       g,
                                       &statuses[g]};
        if (const ZOVAerror status = zova::add_task(d->threadPool, zova::legacy_decoder_job, job)) {
            // Tasks queued before the failure still use `shared` and the status slots, so they are
            // waited for before both go out of scope.
            zova::wait_tasks(d->threadPool);
            return zova::fail(status, "failed to add work to thread pool");
        }
    }
    if (const ZOVAerror status = zova::wait_tasks(d->threadPool))
        return zova::fail(status, "failed to wait on thread pool");
    // Read only after the wait, and in group order, so the reported error does not depend on which
    // task finished first.
    for (uint32_t g = 0; g < groups; g++)
        ZOVA_TRY(statuses[g]);
    // The counts in the table are checked only as a sum; the count of a single group is not
    // compared with what it decoded to.
    if (voxelSum != r.numVoxels)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "sum of group voxel counts did not match given given voxel count");
    return ZOVA_SUCCESS;
}

ZOVAerror decode_record(ZOVAdecoderLegacy* d, const uint8_t* encoded, uint64_t encodedLen,
                        uint32_t numBricks, const ZOVAframe* lastFrame, ZOVAframe* frame) {
    LegacyRecord r;
    // All checks on the record come before the scratch arrays and the frame are allocated.
    ZOVA_TRY(locate_record(*d, encoded, encodedLen, numBricks, &r));
    ZOVA_TRY(create_scratch(d));
    const ZOVAdecoderCommon& c = d->common;
    ZOVA_TRY(zova_frame_create_preallocated(frame, static_cast<uint32_t>(c.width / 8),
                                            static_cast<uint32_t>(c.height / 8),
                                            static_cast<uint32_t>(c.depth / 8), numBricks, 0));
    // Copied into aligned words that build_map can index directly. The length equals the bitmap
    // size that locate_record found room for.
    std::memcpy(d->encodedMap, r.bitmap, 4 * d->encodedMapWords);
    build_map(d, frame);
    // Needs the slots and positions from build_map, which tell each task where its bricks belong.
    ZOVA_TRY(decode_groups(d, r, lastFrame, frame));
    // Set only once every group has decoded. Until then the zero from
    // zova_decoder_legacy_decode_frame stands, so a failed frame never counts as having usable
    // groups.
    d->numGroupWriters = r.split.jobs;
    d->lastNumBricks = numBricks;
    return ZOVA_SUCCESS;
}

}  // namespace

namespace zova {

// Range-decodes the whole group into its writer, then parses the bricks from there one after
// another. Tasks need no lock between them: each touches only its own writer and status, the slots
// of its own bricks, and the cells those slots map to.
void legacy_decoder_job(const void* item) {
    const auto& job = *static_cast<const ZOVAdecoderLegacyJob*>(item);
    ZOVAdecoderLegacy* d = job.shared->decoder;
    ZOVAframe* frame = job.shared->frame;
    const ZOVAframe* lastFrame = job.shared->lastFrame;
    // A group's writer is kept for the next frames, so that its memory is
    // reused rather than faulted in again.
    ZOVAbufferWriter* writer = &d->groupWriters[job.groupIdx];
    ZOVAerror status = ZOVA_SUCCESS;
    if (writer->buf == nullptr)
        status = zova_buffer_writer_create(writer, 0);
    zova_buffer_writer_reset(writer);
    if (status == ZOVA_SUCCESS)
        status =
            zova_rc_legacy_decode_bounded(job.groupLen, job.groupData, job.maxDecodedLen, writer);
    ZOVAbufferReader reader;
    // Made only after the range decoding, because buf and len may change while the writer is being
    // filled.
    zova_buffer_reader_create(&reader, writer->buf, writer->len);
    const uint32_t mapWidth = frame->width, mapHeight = frame->height;
    // The loop does not start when the writer or the range decoding failed, and that status is
    // stored below.
    for (uint32_t k = 0; k < job.numBricks && status == ZOVA_SUCCESS; k++) {
        // Brick k of the group belongs to slot firstBrick + k, since build_map numbered the slots
        // in stream order.
        const uint32_t slot = job.firstBrick + k;
        const uint32_t* pos = &d->brickPositions[3 * uint64_t{slot}];
        // Position of the type byte, which is looked at before the brick is decoded. When the data
        // has run out, the look is skipped and the brick decoder gets to report the error.
        const uint64_t start = reader.readPos;
        // Without a reference frame a predictive brick has nothing to predict from.
        if (lastFrame == nullptr && start < reader.len &&
            reader.buf[start] == ZOVA_LEGACY_BRICK_PREDICTIVE) {
            status = fail(kPredictiveInIntra);
            break;
        }
        uint8_t isIntra = 0;
        status = zova_brick_decode_legacy(&reader, &frame->bricks[slot], pos[0], pos[1], pos[2],
                                          lastFrame, &isIntra);
        if (status != ZOVA_SUCCESS)
            break;
        // The version 1.1 handle holds the length after the type byte in 15 bits.
        const uint64_t length = reader.readPos - start - 1;
        // With start at 100 and the reader at 140 after decoding, the length is 39. This test must
        // precede the 16-bit cast below, where a longer length would spill into the intra flag or
        // be cut off.
        if (length > ZOVA_BRICK_HANDLE_LENGTH_MASK) {
            status = fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid ZOVA file - brick encoding too long for a brick handle");
            break;
        }
        // x runs fastest: in a map 4 wide and 4 high, position (1, 2, 3) is cell 1 + 4 * (2 + 4 *
        // 3) = 57. Storing by cell makes the results independent of the version 1.0 brick order.
        const uint32_t cell = pos[0] + mapWidth * (pos[1] + mapHeight * pos[2]);
        d->brickHandlesByCell[cell] =
            static_cast<uint16_t>(length | (isIntra ? ZOVA_BRICK_HANDLE_INTRA : 0u));
        // Points past the type byte into the writer's own buffer, so it holds only until the next
        // frame reuses that writer or the decoder is destroyed.
        d->brickDataByCell[cell] = writer->buf + start + 1;
    }
    *job.status = status;
}

}  // namespace zova

extern "C" {

ZOVAerror zova_decoder_legacy_decode_frame(ZOVAdecoderLegacy* decoder, uint64_t frameIdx,
                                           uint64_t numDependencies,
                                           const ZOVAframeRef* dependencies, ZOVAframe* outFrame) {
    ZOVA_REQUIRE(decoder);
    ZOVA_REQUIRE(outFrame);
    // Lets zova_frame_destroy run below even when the record was rejected before the frame was
    // created.
    std::memset(outFrame, 0, sizeof(*outFrame));
    // The last frame's groups are overwritten from here on.
    decoder->numGroupWriters = 0;
    uint64_t encodedLen = 0;
    const uint8_t* encoded = nullptr;
    uint32_t numBricks = 0;
    ZOVAframe* lastFrame = nullptr;
    if (const ZOVAerror status = zova_decoder_common_prepare_decode(
            &decoder->common, frameIdx, numDependencies, dependencies, &encodedLen, &encoded,
            &numBricks, &lastFrame))
        return zova::fail(status, zova::kPrepareFailed);
    const ZOVAerror status =
        decode_record(decoder, encoded, encodedLen, numBricks, lastFrame, outFrame);
    // The frame may be partly filled by groups that did succeed, so it is released as a whole and
    // the caller has nothing to free.
    if (status != ZOVA_SUCCESS) {
        zova_frame_destroy(outFrame);
        return status;
    }
    // The type sits in the top bits of the frame table entry. It is recorded only after success,
    // so after a failed call it still describes an earlier frame.
    decoder->lastFrameType =
        static_cast<uint32_t>(decoder->common.frameTable[frameIdx] >> ZOVA_FRAME_TYPE_SHIFT);
    return ZOVA_SUCCESS;
}

}  // extern "C"
