// The group table of a range-coded stream: read and checked in one place for
// the CPU and the GPU decoders, so both refuse a damaged table alike and
// before anything is allocated from it.
#pragma once

#include <zova/core.h>

#include <cstdint>

#include "entropy/range_coder_model.hpp"

namespace zova::rc {

inline uint64_t read_le(const uint8_t* src, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = value << 8 | src[i];
    return value;
}

struct GroupEntry {
    uint64_t offset;  // of the group's coded bytes, from the stream's start
    uint64_t length;  // decoded bytes
};

inline GroupEntry group_entry(const uint8_t* table, uint32_t g) {
    const uint8_t* entry = table + GROUP_ENTRY_BYTES * g;
    return {read_le(entry, 8), read_le(entry + 8, 8)};
}

// Where group g's coded bytes end: the next group's offset, or `size`.
inline uint64_t group_end(const uint8_t* table, uint32_t groups, uint32_t g, uint64_t size) {
    return g + 1 < groups ? group_entry(table, g + 1).offset : size;
}

// Sums the decoded lengths without letting the sum wrap, and refuses totals
// no encoder can produce: a group never holds more than 2048 input bytes, so
// a forged table cannot make us reserve more than 128 bytes per stream byte.
ZOVAerror group_decoded_total(const uint8_t* table, uint32_t groups, uint64_t* total);

// Every group must start inside the stream and end after its start, at the
// next group's offset or at `size` for the last.
ZOVAerror check_group_positions(const uint8_t* table, uint32_t groups, uint64_t size);

}  // namespace zova::rc
