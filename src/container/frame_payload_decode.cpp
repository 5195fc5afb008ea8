// Decoding a frame payload: the map from the bitmap, then the bricks decoded
// by jobs whose bytes are located from the handles alone.
#include <cstring>

#include "container/frame_payload.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "core/work_split.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace zova {
namespace {

uint16_t handle_at(const uint8_t* handles, uint32_t k) {
    uint16_t h;
    std::memcpy(&h, handles + 2 * uint64_t{k}, 2);
    return h;
}

ZOVAerror refuse(const PayloadFailure& failure) {
    return fail(failure.status, failure.message);
}

}  // namespace

void decode_payload_job(const void* item) {
    const auto& job = *static_cast<const ZOVAdecoderJob*>(item);
    const ZOVAdecoderFrameJobs& shared = *job.shared;
    // The job's bricks are the set cells of its stretch, so their positions
    // are known before the first one is decoded.
    map_part_from_bitmap(*shared.frame, shared.bitmap, job.firstCell, job.endCell, job.firstBrick,
                         [&](uint32_t j, uint32_t bx, uint32_t by, uint32_t bz) {
                             if (shared.positions != nullptr) {
                                 shared.positions[3 * uint64_t{j}] = bx;
                                 shared.positions[3 * uint64_t{j} + 1] = by;
                                 shared.positions[3 * uint64_t{j} + 2] = bz;
                             }
                         });
    ZOVAbufferReader reader;
    zova_buffer_reader_create(&reader, job.encoded, job.encodedLen);
    ZOVAerror status = ZOVA_SUCCESS;
    // The bricks of a job follow each other in one reader; the handles only
    // delimit the jobs.
    for (uint32_t k = 0; k < job.numBricks && status == ZOVA_SUCCESS; k++) {
        const uint32_t index = job.firstBrick + k;
        if (k + 2 < job.numBricks)
            prefetch_brick_for_writing(&shared.frame->bricks[index + 2]);
        status = shared.coder->decode(&reader, handle_at(shared.handles, index), index,
                                      &shared.frame->bricks[index]);
    }
    if (status != ZOVA_SUCCESS)
        log_error("error while decoding brick");
    *job.status = status;
}

ZOVAerror check_payload_size(uint64_t len, uint64_t cells, uint32_t numBricks,
                             uint64_t minBrickBytes, const PayloadFailures& failures) {
    const uint64_t bitmapBytes = 4 * bitmap_words(cells);
    if (len < bitmapBytes)
        return refuse(failures.bitmapShort);
    if (numBricks > cells)
        return refuse(failures.tooManyBricks);
    const uint64_t handlesEnd = bitmapBytes + 2 * uint64_t{numBricks};
    if (len < handlesEnd)
        return refuse(failures.handlesShort);
    if ((len - handlesEnd) / minBrickBytes < numBricks)
        return refuse(failures.dataShort);
    return ZOVA_SUCCESS;
}

ZOVAerror decode_payload(ZOVAthreadPool* pool, const BrickDecoder& coder, const uint8_t* payload,
                         uint64_t len, uint32_t numBricks, uint32_t* bitmap, uint32_t* positions,
                         ZOVAframe* frame, const PayloadFailures& failures) {
    const uint64_t cells = frame_cells(*frame);
    const uint64_t bitmapBytes = 4 * bitmap_words(cells);
    const uint64_t handlesEnd = bitmapBytes + 2 * uint64_t{numBricks};
    if (len < handlesEnd)
        return refuse(len < bitmapBytes ? failures.bitmapShort : failures.handlesShort);
    if (bitmapBytes != 0)
        std::memcpy(bitmap, payload, bitmapBytes);
    if (count_set_cells(bitmap, cells) != numBricks)
        return refuse(failures.mapMismatch);

    const uint8_t* handles = payload + bitmapBytes;
    const WorkSplit split(numBricks);
    auto statuses = allocate_array<ZOVAerror>(split.jobs);
    auto jobs = allocate_array<ZOVAdecoderJob>(split.jobs);
    if (split.jobs != 0 && (!statuses || !jobs))
        return ZOVA_ERROR_OUT_OF_MEMORY;
    const ZOVAdecoderFrameJobs shared{&coder, frame, bitmap, positions, handles};
    // Every job is checked and placed before any runs: a bad handle or short
    // data is refused without decoding a brick.
    uint64_t e = handlesEnd;
    for (uint32_t t = 0; t < split.jobs; t++) {
        uint64_t length = 0;
        for (uint32_t k = split.first(t); k < split.first(t) + split.count(t); k++) {
            const uint16_t handle = handle_at(handles, k);
            ZOVA_TRY(coder.check_handle(handle));
            length += coder.length_of(handle);
        }
        if (len - e < length)
            return refuse(failures.dataShort);
        jobs[t] = ZOVAdecoderJob{&shared,        length, payload + e, split.first(t),
                                 split.count(t), 0,      0,           &statuses[t]};
        e += length;
    }
    // A job's stretch of the map runs from its first brick's cell (the first
    // job's from cell 0) to the next job's first cell (the last job's to the
    // map's end). The map has fewer than 2^32 cells.
    locate_set_cells(
        bitmap, cells, split.jobs, [&](uint32_t t) { return split.first(t); },
        [&](uint32_t t, uint64_t cell) {
            jobs[t].firstCell = t == 0 ? 0 : static_cast<uint32_t>(cell);
            if (t != 0)
                jobs[t - 1].endCell = jobs[t].firstCell;
        });
    if (split.jobs == 0)
        std::fill_n(frame->map, cells, ZOVA_BRICK_IDX_EMPTY);
    else
        jobs[split.jobs - 1].endCell = static_cast<uint32_t>(cells);
    // The pool runs the newest item first: jobs are added last to first so
    // that bricks are decoded in map order, walking the reference frame's
    // bricks and the new frame's forwards, as the hardware prefetcher likes.
    ZOVAerror added = ZOVA_SUCCESS;
    for (uint32_t t = split.jobs; t-- > 0 && added == ZOVA_SUCCESS;) {
        added = add_task(pool, decode_payload_job, jobs[t]);
        if (added != ZOVA_SUCCESS)
            fail(added, "failed to add work to thread pool");
    }
    // Jobs already queued read the payload and the job array: they finish
    // before any return.
    const ZOVAerror waited = wait_tasks(pool);
    ZOVA_TRY(added);
    if (waited != ZOVA_SUCCESS)
        return fail(waited, "failed to wait on thread pool");
    for (uint32_t t = 0; t < split.jobs; t++) {
        if (statuses[t] != ZOVA_SUCCESS) {
            if (failures.jobsFailed != nullptr)
                log_error(failures.jobsFailed);
            return statuses[t];
        }
    }
    return ZOVA_SUCCESS;
}

}  // namespace zova
