/*
 * Decodes a coded stream group by group on worker threads. StreamDecode::prepare validates the
 * header and group table, builds the decode tables and gives each group a job with its own input
 * and output range; decode_item then decodes one run of consecutive groups, and status gives the
 * overall result. prepare must succeed before items are decoded, and status is meaningful once all
 * of them have finished. Workers read the same tables but write separate output ranges and status
 * slots, so they take no lock.
 */
#include <zova/range_coder.h>

#include <cstdlib>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "entropy/range_coder_group.hpp"
#include "entropy/range_coder_messages.hpp"
#include "entropy/range_coder_model.hpp"
#include "entropy/range_coder_pool.hpp"
#include "entropy/range_decode_stream.hpp"
#include "entropy/range_group_table.hpp"

namespace {

using zova::rc::DecodeTables;
using zova::rc::GROUP_ENTRY_BYTES;
using zova::rc::HEADER_BYTES;

// Consecutive groups per work item, decoded side by side by one worker.
constexpr uint32_t kGroupsPerItem = zova::rc::kWideDecodeLanes;

struct DecodeItem {
    const zova::rc::StreamDecode* stream;
    uint32_t item;
};

void decode_work(const void* p) {
    const auto* item = static_cast<const DecodeItem*>(p);
    item->stream->decode_item(item->item);
}

}  // namespace

namespace zova::rc {

ZOVAerror StreamDecode::prepare(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out) {
    ZOVA_REQUIRE(out);
    if (size != 0)
        ZOVA_REQUIRE(data);
    ZOVAbufferReader reader;
    zova_buffer_reader_create(&reader, data, size);
    uint8_t header[HEADER_BYTES];
    ZOVA_TRY(zova_buffer_reader_read(&reader, FREQ_TABLE_BYTES, header));
    ZOVA_TRY(zova_buffer_reader_read(&reader, 4, header + FREQ_TABLE_BYTES));
    const auto groups = static_cast<uint32_t>(read_le(header + FREQ_TABLE_BYTES, 4));
    // The group table is read below through the raw pointer, not the reader, so this seek matters
    // for its status: it has to succeed before `table` is used.
    ZOVA_TRY(zova_buffer_reader_seek(&reader, HEADER_BYTES + GROUP_ENTRY_BYTES * groups));
    if (groups == 0)
        return ZOVA_SUCCESS;

    const uint8_t* table = data + HEADER_BYTES;
    uint64_t total = 0;
    ZOVA_TRY(group_decoded_total(table, groups, &total));
    ZOVA_TRY(check_group_positions(table, groups, size));

    // Not zeroed: the tables are filled whole below.
    tables_.reset(static_cast<DecodeTables*>(std::malloc(sizeof(DecodeTables))));
    statuses_ = allocate_array<ZOVAerror>(groups);
    jobs_ = allocate_array<DecodeJob>(groups);
    if (!tables_ || !statuses_ || !jobs_)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate range decoder tables");
    for (uint32_t s = 0; s < NUM_SYMBOLS; s++)
        tables_->model.freq[s] = static_cast<uint16_t>(read_le(header + 2 * s, 2));
    build_decode_tables(tables_.get());
    if (tables_->model.total == 0)
        return zova::fail(zova::rc::kZeroTotal);
    // The start offset is taken before the reservation and `out->buf` is read after it, so the
    // jobs point into the buffer as the reservation left it.
    const uint64_t base = zova_buffer_writer_tell(out);
    ZOVA_TRY(zova_buffer_writer_reserve(out, total));
    uint64_t outPos = 0;
    for (uint32_t g = 0; g < groups; g++) {
        const GroupEntry entry = group_entry(table, g);
        const uint64_t end = group_end(table, groups, g, size);
        jobs_[g] = {data + entry.offset, end - entry.offset, out->buf + base + outPos,
                    entry.length};
        outPos += entry.length;
    }
    groups_ = groups;
    // Rounds up, so a partly filled last item counts: with 32 groups per item, 70 groups give (70
    // + 31) / 32 = 3 items, the last holding 6.
    items_ = (groups + kGroupsPerItem - 1) / kGroupsPerItem;
    total_ = total;
    return ZOVA_SUCCESS;
}

// Output bytes from the first group's start to the end of item i. Groups lie back to back in the
// output, so the item's last job alone determines it.
uint64_t StreamDecode::end_of_item(uint32_t i) const {
    const uint32_t last = i + 1 < items_ ? (i + 1) * kGroupsPerItem - 1 : groups_ - 1;
    return static_cast<uint64_t>(jobs_[last].out - jobs_[0].out) + jobs_[last].outLength;
}

bool StreamDecode::decode_item(uint32_t i) const {
    const uint32_t first = i * kGroupsPerItem;
    const uint32_t count = groups_ - first < kGroupsPerItem ? groups_ - first : kGroupsPerItem;
    decode_groups(*tables_, &jobs_[first], count, &statuses_[first]);
    for (uint32_t g = first; g < first + count; g++)
        if (statuses_[g] != ZOVA_SUCCESS)
            return false;
    return true;
}

// Scans in group order, so the error returned is that of the lowest-numbered failed group,
// whichever worker finished first.
ZOVAerror StreamDecode::status() const {
    for (uint32_t g = 0; g < groups_; g++)
        if (statuses_[g] != ZOVA_SUCCESS)
            return statuses_[g];
    return ZOVA_SUCCESS;
}

}  // namespace zova::rc

ZOVAerror zova::rc::decode_on_pool(ZOVAthreadPool* pool, uint64_t size, const uint8_t* data,
                                   ZOVAbufferWriter* out) {
    StreamDecode stream;
    ZOVA_TRY(stream.prepare(size, data, out));
    if (stream.items() == 0)
        return ZOVA_SUCCESS;
    zova::ScopedPool own;
    if (pool == nullptr) {
        ZOVA_TRY(zova::create_task_pool(&own.pool, 0));
        pool = own.pool;
    }
    ZOVAerror status = ZOVA_SUCCESS;
    for (uint32_t i = 0; i < stream.items() && status == ZOVA_SUCCESS; i++)
        status = zova::add_task(pool, decode_work, DecodeItem{&stream, i});
    // Needed even when adding a task failed: tasks already queued point to `stream`, which lives
    // on this stack frame.
    zova::wait_tasks(pool);
    return status != ZOVA_SUCCESS ? status : stream.status();
}

extern "C" ZOVAerror zova_rc_decode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out) {
    return zova::rc::decode_on_pool(nullptr, size, data, out);
}
