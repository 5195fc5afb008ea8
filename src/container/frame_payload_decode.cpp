// Decoding a frame payload: the map from the bitmap, then the bricks decoded
// by jobs whose bytes are located from the handles alone.
#include <cstring>

#include "container/frame_payload.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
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

void decode_payload_job(void* item) {
    const auto& job = *static_cast<ZOVAdecoderJob*>(item);
    ZOVAbufferReader reader;
    zova_buffer_reader_create(&reader, job.encoded, job.encodedLen);
    ZOVAerror status = ZOVA_SUCCESS;
    // The bricks of a job follow each other in one reader; the handles only
    // delimit the jobs.
    for (uint32_t k = 0; k < job.numBricks && status == ZOVA_SUCCESS; k++) {
        const uint32_t index = job.firstBrick + k;
        status =
            job.coder->decode(&reader, handle_at(job.handles, k), index, &job.frame->bricks[index]);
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
    const uint32_t found =
        map_from_bitmap(*frame, bitmap, [&](uint32_t j, uint32_t bx, uint32_t by, uint32_t bz) {
            if (positions != nullptr) {
                positions[3 * uint64_t{j}] = bx;
                positions[3 * uint64_t{j} + 1] = by;
                positions[3 * uint64_t{j} + 2] = bz;
            }
        });
    if (found != numBricks)
        return refuse(failures.mapMismatch);

    const uint8_t* handles = payload + bitmapBytes;
    const WorkSplit split(numBricks);
    auto statuses = allocate_array<ZOVAerror>(split.jobs);
    if (!statuses)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    auto add_jobs = [&]() -> ZOVAerror {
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
            const ZOVAdecoderJob job{&coder,
                                     frame,
                                     length,
                                     payload + e,
                                     split.first(t),
                                     split.count(t),
                                     handles + 2 * uint64_t{split.first(t)},
                                     &statuses[t]};
            if (const ZOVAerror status = zova_thread_pool_add_work(pool, &job))
                return fail(status, "failed to add work to thread pool");
            e += length;
        }
        return ZOVA_SUCCESS;
    };
    // Jobs already queued read the payload: they finish before any return.
    const ZOVAerror added = add_jobs();
    const ZOVAerror waited = zova_thread_pool_wait(pool);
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
