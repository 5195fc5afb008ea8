#include <zova/range_coder.h>

#include <cstdlib>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "entropy/range_coder_group.hpp"
#include "entropy/range_coder_model.hpp"

namespace {

using namespace zova::rc;

constexpr uint32_t kWorkers = 8;

// One group's own output and status, filled by its worker.
struct GroupSlot {
    ZOVAbufferWriter writer;
    ZOVAerror status;
};

struct EncodeItem {
    const Model* model;
    const Input* input;
    uint64_t start;
    uint64_t length;
    GroupSlot* slot;
};

void encode_work(void* p) {
    const auto* item = static_cast<const EncodeItem*>(p);
    item->slot->status =
        encode_group(*item->model, *item->input, item->start, item->length, &item->slot->writer);
}

// Group g covers input bytes g * 2048 onward; only the last may be shorter.
uint64_t group_length(uint64_t total, uint32_t g) {
    const uint64_t start = uint64_t{g} * ZOVA_RC_GROUP_SIZE;
    return total - start < ZOVA_RC_GROUP_SIZE ? total - start : ZOVA_RC_GROUP_SIZE;
}

void put_le(uint8_t* dst, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        dst[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Releases the pool and every group writer, whatever the stage reached.
ZOVAerror release(ZOVAthreadPool* pool, GroupSlot* slots, uint32_t created, ZOVAerror status) {
    zova_thread_pool_destroy(pool);
    for (uint32_t g = 0; g < created; g++)
        zova_buffer_writer_destroy(&slots[g].writer);
    std::free(slots);
    return status;
}

// Appends the group's coded bytes and fills its table entry.
ZOVAerror append_group(ZOVAbufferWriter* out, uint32_t g, uint64_t length,
                       const ZOVAbufferWriter& coded) {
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

extern "C" {

ZOVAerror zova_rc_encode(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out) {
    if (size != 0)
        ZOVA_REQUIRE(data);
    return zova_rc_encode_multi(1, &size, &data, out);
}

ZOVAerror zova_rc_encode_multi(uint32_t numBufs, const uint64_t* sizes, const uint8_t* const* bufs,
                               ZOVAbufferWriter* out) {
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
    const uint64_t groups = total / ZOVA_RC_GROUP_SIZE + (total % ZOVA_RC_GROUP_SIZE != 0);
    if (groups > UINT32_MAX)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "input too large to range code");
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
    if (groups == 0)
        return ZOVA_SUCCESS;

    ZOVAthreadPool* pool = nullptr;
    ZOVA_TRY(zova_thread_pool_create(&pool, kWorkers, encode_work, sizeof(EncodeItem)));
    auto* slots = static_cast<GroupSlot*>(std::calloc(groups, sizeof(GroupSlot)));
    if (slots == nullptr)
        return release(pool, nullptr, 0,
                       zova::fail(ZOVA_ERROR_OUT_OF_MEMORY,
                                  "failed to allocate memory for group buffer writers"));

    const Input input{numBufs, sizes, bufs};
    uint32_t created = 0;
    for (uint32_t g = 0; g < groups; g++) {
        ZOVAerror status = zova_buffer_writer_create(&slots[g].writer, 0);
        if (status != ZOVA_SUCCESS) {
            zova_thread_pool_wait(pool);
            return release(pool, slots, created, status);
        }
        created++;
        const EncodeItem item{&model, &input, uint64_t{g} * ZOVA_RC_GROUP_SIZE,
                              group_length(total, g), &slots[g]};
        status = zova_thread_pool_add_work(pool, &item);
        if (status != ZOVA_SUCCESS) {
            zova_thread_pool_wait(pool);
            return release(pool, slots, created, status);
        }
    }
    zova_thread_pool_wait(pool);

    for (uint32_t g = 0; g < groups; g++) {
        if (slots[g].status != ZOVA_SUCCESS)
            return release(pool, slots, created, slots[g].status);
    }
    for (uint32_t g = 0; g < groups; g++) {
        const ZOVAerror status = append_group(out, g, group_length(total, g), slots[g].writer);
        if (status != ZOVA_SUCCESS)
            return release(pool, slots, created, status);
    }
    return release(pool, slots, created, ZOVA_SUCCESS);
}

}  // extern "C"
