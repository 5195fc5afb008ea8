/*
 * Range codes one or more input buffers, read as one run of bytes, into a single stream of
 * separately coded groups. One model, scaled from the byte counts, serves every group and goes
 * into the header, with a table of one entry per group behind it. Pool tasks code the groups, each
 * into a writer of its own. Once they have finished, the calling thread appends the results in
 * order and fills the table, since a group's offset depends on the coded sizes before it.
 */
#include <zova/range_coder.h>

#include <algorithm>
#include <cstdlib>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "entropy/range_coder_group.hpp"
#include "entropy/range_coder_model.hpp"
#include "entropy/range_coder_pool.hpp"

namespace {

using namespace zova::rc;

// Consecutive groups per work item, coded side by side by one worker.
constexpr uint32_t kGroupsPerItem = kEncodeLanes;

// The jobs and statuses pointers start at the item's own first group. Everything pointed to
// belongs to the encoding call, which has to outlast the task.
struct EncodeItem {
    const Model* model;
    const Input* input;
    const EncodeJob* jobs;
    uint32_t count;
    ZOVAerror* statuses;  // one per group
};

void encode_work(const void* p) {
    const auto* item = static_cast<const EncodeItem*>(p);
    encode_groups(*item->model, *item->input, item->jobs, item->count, item->statuses);
}

// Every group's writer, job and status, filled by the workers.
struct GroupSlots {
    ZOVAbufferWriter* writers;
    EncodeJob* jobs;
    ZOVAerror* statuses;
    uint32_t created = 0;  // writers made so far
};

// Group g covers input bytes g * 2048 onward; only the last may be shorter.
uint64_t group_length(uint64_t total, uint32_t g) {
    // Widened first, because the product can pass 32 bits. With a total of 5000, group 2 starts at
    // 4096 and gets the remaining 904 bytes.
    const uint64_t start = uint64_t{g} * ZOVA_RC_GROUP_SIZE;
    return total - start < ZOVA_RC_GROUP_SIZE ? total - start : ZOVA_RC_GROUP_SIZE;
}

void put_le(uint8_t* dst, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        dst[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Releases every group writer, whatever the stage reached.
ZOVAerror release(GroupSlots& slots, ZOVAerror status) {
    for (uint32_t g = 0; g < slots.created; g++)
        zova_buffer_writer_destroy(&slots.writers[g]);
    std::free(slots.writers);
    std::free(slots.jobs);
    std::free(slots.statuses);
    return status;
}

// Appends the group's coded bytes and fills its table entry.
ZOVAerror append_group(ZOVAbufferWriter* out, uint32_t g, uint64_t length,
                       const ZOVAbufferWriter& coded) {
    // Taken before the seek back into the table, because it is both the entry's offset and the
    // place to return to; without the return the coded bytes would overwrite the table. Seek
    // targets count from the writer's position 0, so the stream has to start there.
    const uint64_t offset = zova_buffer_writer_tell(out);
    uint8_t entry[GROUP_ENTRY_BYTES];
    put_le(entry, offset, 8);
    put_le(entry + 8, length, 8);
    if (zova_buffer_writer_seek(out, HEADER_BYTES + GROUP_ENTRY_BYTES * g) != ZOVA_SUCCESS ||
        zova_buffer_writer_write(out, sizeof(entry), entry) != ZOVA_SUCCESS ||
        zova_buffer_writer_seek(out, offset) != ZOVA_SUCCESS)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    return zova_buffer_writer_write(out, coded.len, coded.buf);
}

}  // namespace

ZOVAerror zova::rc::encode_multi_on_pool(ZOVAthreadPool* lent, uint32_t numBufs,
                                         const uint64_t* sizes, const uint8_t* const* bufs,
                                         ZOVAbufferWriter* out, const uint64_t* given) {
    ZOVA_REQUIRE(out);
    if (numBufs != 0)
        ZOVA_REQUIRE(sizes);
    if (numBufs != 0)
        ZOVA_REQUIRE(bufs);
    uint64_t total = 0;
    uint64_t counts[256] = {};
    for (uint32_t b = 0; b < numBufs; b++) {
        if (sizes[b] == 0)
            return zova::fail(ZOVA_ERROR_INVALID_INPUT, "input buffer was empty");
        ZOVA_TRY(zova::require_pointer(bufs[b], "an element of bufs"));
        if (sizes[b] > UINT64_MAX - total)
            return zova::fail(ZOVA_ERROR_INVALID_INPUT, "input too large to range code");
        total += sizes[b];
    }
    // Rounds up without adding to the total, which could wrap: 5000 bytes give 2 full groups and a
    // short one, so 3.
    const uint64_t groups = total / ZOVA_RC_GROUP_SIZE + (total % ZOVA_RC_GROUP_SIZE != 0);
    if (groups > UINT32_MAX)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "input too large to range code");
    // Counts from the caller replace the pass over the data. They are scaled against the total
    // summed above, so they have to describe these same buffers.
    if (given != nullptr)
        std::copy_n(given, 256, counts);
    else
        for (uint32_t b = 0; b < numBufs; b++)
            count_bytes(bufs[b], sizes[b], counts);

    Model model;
    scale_counts(counts, total, &model);
    uint8_t header[HEADER_BYTES];
    for (uint32_t s = 0; s < NUM_SYMBOLS; s++)
        put_le(header + 2 * s, model.freq[s], 2);
    put_le(header + FREQ_TABLE_BYTES, groups, 4);
    ZOVA_TRY(zova_buffer_writer_write(out, sizeof(header), header));
    ZOVA_TRY(zova_buffer_writer_reserve(out, GROUP_ENTRY_BYTES * groups));
    // Only a call without buffers has no groups, since empty buffers were refused above; its
    // stream is the header alone.
    if (groups == 0)
        return ZOVA_SUCCESS;

    zova::ScopedPool own;
    if (lent == nullptr)
        ZOVA_TRY(zova::create_task_pool(&own.pool, 0));
    ZOVAthreadPool* pool = lent != nullptr ? lent : own.pool;
    GroupSlots slots{static_cast<ZOVAbufferWriter*>(std::calloc(groups, sizeof(ZOVAbufferWriter))),
                     static_cast<EncodeJob*>(std::calloc(groups, sizeof(EncodeJob))),
                     static_cast<ZOVAerror*>(std::calloc(groups, sizeof(ZOVAerror)))};
    if (slots.writers == nullptr || slots.jobs == nullptr || slots.statuses == nullptr)
        return release(slots, zova::fail(ZOVA_ERROR_OUT_OF_MEMORY,
                                         "failed to allocate memory for group buffer writers"));

    const Input input{numBufs, sizes, bufs};
    for (uint32_t g = 0; g < groups; g += kGroupsPerItem) {
        const uint32_t count =
            static_cast<uint32_t>(std::min<uint64_t>(groups - g, kGroupsPerItem));
        ZOVAerror status = ZOVA_SUCCESS;
        for (uint32_t i = g; i < g + count && status == ZOVA_SUCCESS; i++) {
            status = zova_buffer_writer_create(&slots.writers[i], 0);
            if (status == ZOVA_SUCCESS) {
                slots.created++;
                slots.jobs[i] = {uint64_t{i} * ZOVA_RC_GROUP_SIZE, group_length(total, i),
                                 &slots.writers[i]};
            }
        }
        if (status == ZOVA_SUCCESS) {
            const EncodeItem item{&model, &input, slots.jobs + g, count, slots.statuses + g};
            status = zova::add_task(pool, encode_work, item);
        }
        // Tasks queued earlier still use the model, the input and the slots, so they have to end
        // before any of these is freed or goes out of scope.
        if (status != ZOVA_SUCCESS) {
            zova::wait_tasks(pool);
            return release(slots, status);
        }
    }
    zova::wait_tasks(pool);

    // Every status is checked before anything is appended, so the lowest-numbered failing group
    // decides the result and no coded bytes follow the header.
    for (uint32_t g = 0; g < groups; g++) {
        if (slots.statuses[g] != ZOVA_SUCCESS)
            return release(slots, slots.statuses[g]);
    }
    for (uint32_t g = 0; g < groups; g++) {
        const ZOVAerror status = append_group(out, g, group_length(total, g), slots.writers[g]);
        if (status != ZOVA_SUCCESS)
            return release(slots, status);
    }
    return release(slots, ZOVA_SUCCESS);
}

extern "C" {

// A size of 0 passes here with any pointer but is then refused as an empty buffer; only zero
// buffers make an empty stream.
ZOVAerror zova_rc_encode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out) {
    if (size != 0)
        ZOVA_REQUIRE(data);
    return zova_rc_encode_multi(1, &size, &data, out);
}

ZOVAerror zova_rc_encode_multi(uint32_t numBufs, const uint64_t* sizes, const uint8_t* const* bufs,
                               ZOVAbufferWriter* out) {
    return zova::rc::encode_multi_on_pool(nullptr, numBufs, sizes, bufs, out);
}

}  // extern "C"
