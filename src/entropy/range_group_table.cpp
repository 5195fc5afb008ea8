/*
 * Vets a stream's group table, decoded lengths and coded positions separately, before decoding
 * relies on it.
 */
#include "entropy/range_group_table.hpp"

#include <zova/range_coder.h>

#include "core/log.hpp"
#include "entropy/range_coder_messages.hpp"

namespace zova::rc {

ZOVAerror group_decoded_total(const uint8_t* table, uint32_t groups, uint64_t* total) {
    uint64_t sum = 0;
    for (uint32_t g = 0; g < groups; g++) {
        const uint64_t length = group_entry(table, g).length;
        if (length > UINT64_MAX - sum)
            return fail(kGroupLengthsOverflow);
        sum += length;
    }
    // Bounds the sum, not each length: two groups may total 4096. A refusal leaves *total
    // unwritten.
    if (sum > uint64_t{groups} * ZOVA_RC_GROUP_SIZE)
        return fail(kGroupsTooLong);
    *total = sum;
    return ZOVA_SUCCESS;
}

ZOVAerror check_group_positions(const uint8_t* table, uint32_t groups, uint64_t size) {
    for (uint32_t g = 0; g < groups; g++) {
        const uint64_t offset = group_entry(table, g).offset;
        const uint64_t end = group_end(table, groups, g, size);
        // As each end is the next group's offset, this also forces offsets to ascend strictly, so
        // groups cannot overlap.
        if (offset > size || end > size || end <= offset)
            return fail(kGroupPosition);
    }
    return ZOVA_SUCCESS;
}

}  // namespace zova::rc
