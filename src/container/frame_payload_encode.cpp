// Encoding a frame payload: the map walk, the brick jobs, then the pieces
// handed to the range coder in place, without copying them together.

#include <algorithm>
#include <cstring>

#include "container/frame_payload.hpp"
#include "core/log.hpp"
#include "core/task_pool.hpp"
#include "core/work_split.hpp"
#include "entropy/range_coder_model.hpp"
#include "entropy/range_coder_pool.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace zova {
namespace {

// A job's output: its writer, the status it ends with, and the count of
// each byte value it wrote, which the range coder's model needs: counted by
// the job while the bytes are fresh, rather than by one thread afterwards.
struct JobSlot {
    ZOVAbufferWriter writer;
    ZOVAerror status;
    uint64_t counts[256];
};

// Destroys the job writers however the encode returns (each job creates its own).
struct JobSlots {
    JobSlot* slots = nullptr;
    uint32_t count = 0;
    ~JobSlots() {
        for (uint32_t t = 0; t < count; t++)
            zova_buffer_writer_destroy(&slots[t].writer);
    }
};

// Resets `writer` and makes it hold `count` elements of T.
template <class T>
ZOVAerror reserve_array(ZOVAbufferWriter* writer, uint64_t count, T** out) {
    zova_buffer_writer_reset(writer);
    ZOVA_TRY(zova_buffer_writer_reserve(writer, count * sizeof(T)));
    *out = reinterpret_cast<T*>(writer->buf);
    return ZOVA_SUCCESS;
}

}  // namespace

void BrickEncoder::prefetch(const PayloadBrick& brick) const {
    prefetch_brick(brick.brick);
}

void encode_payload_job(const void* item) {
    const auto& job = *static_cast<const ZOVAencoderJob*>(item);
    ZOVAbufferWriter* writer = job.writer;
    // Room for a typical coded brick each (about 130 bytes predicted, 210
    // intra), so that most jobs never grow their buffer.
    constexpr uint64_t kTypicalBrickBytes = 256;
    ZOVAerror status = zova_buffer_writer_create(writer, job.numBricks * kTypicalBrickBytes);
    for (uint32_t k = 0; k < 2 && k < job.numBricks; k++)
        job.coder->prefetch(job.bricks[k]);
    for (uint32_t k = 0; k < job.numBricks && status == ZOVA_SUCCESS; k++) {
        if (k + 2 < job.numBricks)
            job.coder->prefetch(job.bricks[k + 2]);
        const uint64_t start = writer->writePos;
        uint16_t flags = 0;
        status = job.coder->encode(job.bricks[k], job.firstBrick + k, writer, &flags);
        job.handles[k] = static_cast<uint16_t>((writer->writePos - start) | flags);
    }
    if (status != ZOVA_SUCCESS) {
        zova_buffer_writer_destroy(writer);
        writer->buf = nullptr;
    } else {
        std::fill_n(job.counts, 256, 0);
        rc::count_bytes(writer->buf, writer->len, job.counts);
    }
    *job.status = status;
}

ZOVAerror collect_payload_bricks(const ZOVAframe& frame, const PayloadEncodeScratch& scratch,
                                 uint32_t* numBricks) {
    // A frame's bricks fit its slots, so one walk of the map fills the list;
    // only a map naming a slot twice needs the list grown and a second walk.
    uint64_t room = frame.bricksCap;
    for (;;) {
        PayloadBrick* bricks = nullptr;
        ZOVA_TRY(reserve_array(scratch.bricks, room, &bricks));
        *numBricks =
            build_bitmap(frame, scratch.bitmap,
                         [&](uint32_t j, uint32_t slot, uint32_t bx, uint32_t by, uint32_t bz) {
                             if (j < room)
                                 bricks[j] = {&frame.bricks[slot], bx, by, bz};
                         });
        if (*numBricks <= room)
            return ZOVA_SUCCESS;
        room = *numBricks;
    }
}

ZOVAerror encode_payload(ZOVAthreadPool* pool, const BrickEncoder& coder, uint64_t cells,
                         uint32_t numBricks, const PayloadEncodeScratch& scratch,
                         const char* jobsFailed, ZOVAbufferWriter* out) {
    const WorkSplit split(numBricks);
    JobSlot* slots = nullptr;
    uint16_t* handles = nullptr;
    ZOVA_TRY(reserve_array(scratch.jobs, split.jobs, &slots));
    ZOVA_TRY(reserve_array(scratch.handles, numBricks, &handles));
    for (uint32_t t = 0; t < split.jobs; t++) {
        slots[t].writer = ZOVAbufferWriter{};
        slots[t].status = ZOVA_SUCCESS;
    }
    const JobSlots owned{slots, split.jobs};
    const auto* bricks = reinterpret_cast<const PayloadBrick*>(scratch.bricks->buf);

    for (uint32_t t = 0; t < split.jobs; t++) {
        const uint32_t first = split.first(t);
        const ZOVAencoderJob job{
            &coder,           first,           split.count(t),   &bricks[first],
            &slots[t].writer, &handles[first], &slots[t].status, slots[t].counts};
        if (const ZOVAerror status = add_task(pool, encode_payload_job, job)) {
            wait_tasks(pool);
            return fail(status, "failed to add work to thread pool");
        }
    }
    if (const ZOVAerror status = wait_tasks(pool))
        return fail(status, "failed to wait on thread pool");
    for (uint32_t t = 0; t < split.jobs; t++) {
        if (slots[t].status != ZOVA_SUCCESS) {
            if (jobsFailed != nullptr)
                log_error(jobsFailed);
            return slots[t].status;
        }
    }

    const uint8_t** bufs = nullptr;
    uint64_t* sizes = nullptr;
    ZOVA_TRY(reserve_array(scratch.pieceBufs, uint64_t{split.jobs} + 2, &bufs));
    ZOVA_TRY(reserve_array(scratch.pieceSizes, uint64_t{split.jobs} + 2, &sizes));
    uint32_t pieces = 0;
    auto add_piece = [&](const void* buf, uint64_t size) {
        // The range coder refuses empty buffers; an empty piece adds no byte anyway.
        if (size == 0)
            return;
        bufs[pieces] = static_cast<const uint8_t*>(buf);
        sizes[pieces++] = size;
    };
    add_piece(scratch.bitmap, 4 * bitmap_words(cells));
    add_piece(handles, 2 * uint64_t{numBricks});
    uint64_t counts[256] = {};
    rc::count_bytes(reinterpret_cast<const uint8_t*>(scratch.bitmap), 4 * bitmap_words(cells),
                    counts);
    rc::count_bytes(reinterpret_cast<const uint8_t*>(handles), 2 * uint64_t{numBricks}, counts);
    for (uint32_t t = 0; t < split.jobs; t++) {
        add_piece(slots[t].writer.buf, slots[t].writer.len);
        for (uint32_t b = 0; b < 256; b++)
            counts[b] += slots[t].counts[b];
    }
    return rc::encode_multi_on_pool(pool, pieces, sizes, bufs, out, counts);
}

}  // namespace zova
