// Decoding a frame payload: range decoding, the map from the bitmap, then
// the bricks decoded by jobs whose bytes are located from the handles alone.
// The threads move from range decoding to jobs without waiting for each
// other: a barrier between the two left a core idle for a good part of a
// frame.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "container/decoder_messages.hpp"
#include "container/frame_payload.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "core/work_split.hpp"
#include "entropy/range_decode_stream.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace zova {
namespace {

uint16_t handle_at(const uint8_t* handles, uint32_t k) {
    uint16_t h;
    std::memcpy(&h, handles + 2 * uint64_t{k}, 2);
    return h;
}

void decode_job(const ZOVAdecoderJob& job) {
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
        log_error(kBrickDecodeFailed);
    *job.status = status;
}

// The payload's jobs, planned once its bitmap and handles are decoded.
struct JobPlan {
    const uint8_t* payload;
    uint64_t len;
    uint32_t numBricks;
    const PayloadFailures* failures;
    const WorkSplit split;
    ZOVAdecoderFrameJobs shared;  // its handles set by place_jobs()
    uint32_t* bitmap;             // the copy the jobs read through `shared`
    ZOVAdecoderJob* jobs;         // split.jobs of them
    ZOVAerror* statuses;          // one per job

    uint64_t handles_end() const {
        return 4 * bitmap_words(frame_cells(*shared.frame)) + 2 * uint64_t{numBricks};
    }
    // Copies the bitmap, checks it and every handle, and places every job
    // before any runs: a bad handle or short data is refused without
    // decoding a brick. The payload is known to hold the handles.
    const PayloadFailure* place_jobs();
};

const PayloadFailure* JobPlan::place_jobs() {
    const uint64_t cells = frame_cells(*shared.frame);
    const uint64_t bitmapBytes = 4 * bitmap_words(cells);
    if (bitmapBytes != 0)
        std::memcpy(bitmap, payload, bitmapBytes);
    if (count_set_cells(bitmap, cells) != numBricks)
        return &failures->mapMismatch;
    shared.handles = payload + bitmapBytes;
    uint64_t e = handles_end();
    for (uint32_t t = 0; t < split.jobs; t++) {
        uint64_t length = 0;
        for (uint32_t k = split.first(t); k < split.first(t) + split.count(t); k++) {
            const uint16_t handle = handle_at(shared.handles, k);
            if (const PayloadFailure* refused = shared.coder->refusal(handle))
                return refused;
            length += shared.coder->length_of(handle);
        }
        if (len - e < length)
            return &failures->dataShort;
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
        std::fill_n(shared.frame->map, cells, ZOVA_BRICK_IDX_EMPTY);
    else
        jobs[split.jobs - 1].endCell = static_cast<uint32_t>(cells);
    return nullptr;
}

// The shared schedule of one frame's threads. Range items go first, in
// stream order, so the decoded bytes grow from the start; then the planning,
// once the bitmap and handles are decoded; then the jobs in map order, each
// once its bytes are decoded. A thread with nothing to start waits for an
// item or the planning to finish.
class FrameSchedule {
  public:
    // `itemDone` has a zeroed flag per range item.
    FrameSchedule(const rc::StreamDecode& stream, JobPlan& plan, const PayloadFailure* refused,
                  uint8_t* itemDone)
        : stream_(stream),
          plan_(plan),
          refused_(refused),
          itemDone_(itemDone),
          planned_(refused != nullptr) {}

    void run();
    const PayloadFailure* refused() const { return refused_; }

  private:
    // Whether no work is left to start or to become ready.
    bool finished() const;

    const rc::StreamDecode& stream_;
    JobPlan& plan_;
    const PayloadFailure* refused_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint8_t* itemDone_;
    uint32_t nextItem_ = 0;
    uint32_t decodedItems_ = 0;  // items 0 .. decodedItems_ - 1 are done
    bool groupFailed_ = false;
    bool planning_ = false;
    bool planned_;
    uint32_t nextJob_ = 0;
};

bool FrameSchedule::finished() const {
    if (decodedItems_ < stream_.items() || planning_)
        return false;
    // Every item has run: the planning is due now unless a group failed.
    if (groupFailed_)
        return true;
    return planned_ && (refused_ != nullptr || nextJob_ == plan_.split.jobs);
}

void FrameSchedule::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (nextItem_ < stream_.items()) {
            const uint32_t i = nextItem_++;
            lock.unlock();
            const bool ok = stream_.decode_item(i);
            lock.lock();
            itemDone_[i] = 1;
            groupFailed_ = groupFailed_ || !ok;
            while (decodedItems_ < stream_.items() && itemDone_[decodedItems_])
                decodedItems_++;
            changed_.notify_all();
            continue;
        }
        // Once every item is done, all is decoded: no thread can wait then
        // for bytes that will not come.
        const bool allDecoded = decodedItems_ == stream_.items();
        const uint64_t decoded = decodedItems_ == 0 ? 0 : stream_.end_of_item(decodedItems_ - 1);
        if (!planned_ && !planning_ && !groupFailed_ &&
            (decoded >= plan_.handles_end() || allDecoded)) {
            planning_ = true;
            lock.unlock();
            const PayloadFailure* refused = plan_.place_jobs();
            lock.lock();
            planning_ = false;
            planned_ = true;
            refused_ = refused;
            changed_.notify_all();
            continue;
        }
        if (planned_ && refused_ == nullptr && !groupFailed_ && nextJob_ < plan_.split.jobs) {
            const ZOVAdecoderJob& job = plan_.jobs[nextJob_];
            const auto end = static_cast<uint64_t>(job.encoded - plan_.payload) + job.encodedLen;
            if (end <= decoded || allDecoded) {
                nextJob_++;
                lock.unlock();
                decode_job(job);
                lock.lock();
                continue;
            }
        }
        if (finished())
            return;
        changed_.wait(lock);
    }
}

void run_schedule(const void* item) {
    (*static_cast<FrameSchedule* const*>(item))->run();
}

}  // namespace

const PayloadFailure* payload_size_refusal(uint64_t len, uint64_t cells, uint32_t numBricks,
                                           uint64_t minBrickBytes,
                                           const PayloadFailures& failures) {
    const uint64_t bitmapBytes = 4 * bitmap_words(cells);
    if (len < bitmapBytes)
        return &failures.bitmapShort;
    if (numBricks > cells)
        return &failures.tooManyBricks;
    const uint64_t handlesEnd = bitmapBytes + 2 * uint64_t{numBricks};
    if (len < handlesEnd)
        return &failures.handlesShort;
    if ((len - handlesEnd) / minBrickBytes < numBricks)
        return &failures.dataShort;
    return nullptr;
}

ZOVAerror decode_stream_payload(ZOVAthreadPool* pool, const rc::StreamDecode& stream,
                                const uint8_t* payload, const BrickDecoder& coder,
                                uint32_t numBricks, uint32_t* bitmap, uint32_t* positions,
                                ZOVAframe* frame, const PayloadFailure* refused,
                                const PayloadFailures& failures) {
    const WorkSplit split(refused == nullptr ? numBricks : 0);
    auto statuses = allocate_array<ZOVAerror>(split.jobs);
    auto jobs = allocate_array<ZOVAdecoderJob>(split.jobs);
    auto itemDone = allocate_array<uint8_t>(stream.items());
    if (!statuses || !jobs || !itemDone)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    const ZOVAdecoderFrameJobs shared{&coder, frame, bitmap, positions, nullptr};
    JobPlan plan{payload, stream.total(), numBricks,  &failures,     split,
                 shared,  bitmap,         jobs.get(), statuses.get()};
    FrameSchedule schedule(stream, plan, refused, itemDone.get());
    // Every worker joins the caller; one that cannot be added leaves the
    // work to the others.
    FrameSchedule* const item = &schedule;
    for (uint32_t w = 0; w < pool->numThreads; w++)
        if (add_task(pool, run_schedule, item) != ZOVA_SUCCESS)
            break;
    schedule.run();
    // The workers read the schedule and the payload: they finish before any
    // return.
    if (const ZOVAerror waited = wait_tasks(pool))
        return fail(waited, "failed to wait on thread pool");
    if (const ZOVAerror status = stream.status()) {
        if (failures.rangeFailed != nullptr)
            fail(status, failures.rangeFailed);
        return status;
    }
    if (schedule.refused() != nullptr)
        return fail(*schedule.refused());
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
