#include <zova/range_coder.h>

#include <cstdlib>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "entropy/range_coder_group.hpp"
#include "entropy/range_coder_model.hpp"
#include "entropy/range_coder_pool.hpp"
#include "entropy/range_group_table.hpp"

namespace {

using zova::rc::DecodeTables;
using zova::rc::GROUP_ENTRY_BYTES;
using zova::rc::HEADER_BYTES;

// Consecutive groups per work item, decoded side by side by one worker.
constexpr uint32_t kGroupsPerItem = zova::rc::kWideDecodeLanes;

struct DecodeItem {
    const DecodeTables* tables;
    const zova::rc::DecodeJob* jobs;
    uint32_t count;
    ZOVAerror* statuses;  // one per group
};

void decode_work(const void* p) {
    const auto* item = static_cast<const DecodeItem*>(p);
    zova::rc::decode_groups(*item->tables, item->jobs, item->count, item->statuses);
}

// Decodes on `lent`, or on a pool made for the call when it is null.
ZOVAerror decode_all(ZOVAthreadPool* lent, const DecodeTables* tables, const uint8_t* data,
                     uint64_t size, uint32_t groups, uint8_t* out, zova::rc::DecodeJob* jobs,
                     ZOVAerror* statuses) {
    const uint8_t* table = data + HEADER_BYTES;
    uint64_t outPos = 0;
    for (uint32_t g = 0; g < groups; g++) {
        const zova::rc::GroupEntry entry = zova::rc::group_entry(table, g);
        const uint64_t end = zova::rc::group_end(table, groups, g, size);
        jobs[g] = {data + entry.offset, end - entry.offset, out + outPos, entry.length};
        statuses[g] = ZOVA_SUCCESS;
        outPos += entry.length;
    }
    zova::ScopedPool own;
    if (lent == nullptr)
        ZOVA_TRY(zova::create_task_pool(&own.pool, zova::rc::kCallWorkers));
    ZOVAthreadPool* pool = lent != nullptr ? lent : own.pool;
    ZOVAerror status = ZOVA_SUCCESS;
    for (uint32_t g = 0; g < groups && status == ZOVA_SUCCESS; g += kGroupsPerItem) {
        const uint32_t count = groups - g < kGroupsPerItem ? groups - g : kGroupsPerItem;
        const DecodeItem item{tables, jobs + g, count, statuses + g};
        status = zova::add_task(pool, decode_work, item);
    }
    zova::wait_tasks(pool);
    for (uint32_t g = 0; g < groups && status == ZOVA_SUCCESS; g++)
        status = statuses[g];
    return status;
}

}  // namespace

ZOVAerror zova::rc::decode_on_pool(ZOVAthreadPool* pool, uint64_t size, const uint8_t* data,
                                   ZOVAbufferWriter* out) {
    ZOVA_REQUIRE(out);
    if (size != 0)
        ZOVA_REQUIRE(data);
    using namespace zova::rc;
    ZOVAbufferReader reader;
    zova_buffer_reader_create(&reader, data, size);
    uint8_t header[HEADER_BYTES];
    ZOVA_TRY(zova_buffer_reader_read(&reader, FREQ_TABLE_BYTES, header));
    ZOVA_TRY(zova_buffer_reader_read(&reader, 4, header + FREQ_TABLE_BYTES));
    const auto groups = static_cast<uint32_t>(read_le(header + FREQ_TABLE_BYTES, 4));
    ZOVA_TRY(zova_buffer_reader_seek(&reader, HEADER_BYTES + GROUP_ENTRY_BYTES * groups));
    if (groups == 0)
        return ZOVA_SUCCESS;

    const uint8_t* table = data + HEADER_BYTES;
    uint64_t total = 0;
    ZOVA_TRY(group_decoded_total(table, groups, &total));
    ZOVA_TRY(check_group_positions(table, groups, size));

    auto* tables = static_cast<DecodeTables*>(std::malloc(sizeof(DecodeTables)));
    auto* statuses = static_cast<ZOVAerror*>(std::malloc(sizeof(ZOVAerror) * groups));
    auto* jobs = static_cast<DecodeJob*>(std::malloc(sizeof(DecodeJob) * groups));
    ZOVAerror status = ZOVA_SUCCESS;
    if (tables == nullptr || statuses == nullptr || jobs == nullptr) {
        status = zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate range decoder tables");
    } else {
        for (uint32_t s = 0; s < NUM_SYMBOLS; s++)
            tables->model.freq[s] = static_cast<uint16_t>(read_le(header + 2 * s, 2));
        build_decode_tables(tables);
        if (tables->model.total == 0)
            status = zova::fail(ZOVA_ERROR_INVALID_INPUT, "invalid frequency table: total is 0");
    }
    const uint64_t base = zova_buffer_writer_tell(out);
    if (status == ZOVA_SUCCESS)
        status = zova_buffer_writer_reserve(out, total);
    if (status == ZOVA_SUCCESS)
        status = decode_all(pool, tables, data, size, groups, out->buf + base, jobs, statuses);
    std::free(jobs);
    std::free(statuses);
    std::free(tables);
    return status;
}

extern "C" ZOVAerror zova_rc_decode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out) {
    return zova::rc::decode_on_pool(nullptr, size, data, out);
}
