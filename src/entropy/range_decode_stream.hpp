// A range-coded stream checked and laid out for decoding in items of
// consecutive groups, so that a caller can run the items among work of its
// own: the frame decoders start on the bricks whose bytes are decoded while
// later groups are still being range decoded.
#pragma once

#include <zova/core.h>

#include <cstdint>
#include <memory>

#include "core/resources.hpp"
#include "entropy/range_coder_group.hpp"

namespace zova::rc {

class StreamDecode {
  public:
    // Reads and checks the stream's header and group table and reserves its
    // decoded bytes at the end of `out`, logging what it refuses; nothing is
    // decoded yet.
    ZOVAerror prepare(uint64_t size, const uint8_t* data, ZOVAbufferWriter* out);

    uint32_t items() const { return items_; }
    // Decoded bytes of the whole stream, and those of items 0 to i.
    uint64_t total() const { return total_; }
    uint64_t end_of_item(uint32_t i) const;
    // Decodes item i on this thread; true when all its groups decoded.
    bool decode_item(uint32_t i) const;
    // Once every item has run: the first failing group's status in group order.
    ZOVAerror status() const;

  private:
    std::unique_ptr<DecodeTables, FreeDeleter> tables_;
    HeapArray<DecodeJob> jobs_;
    HeapArray<ZOVAerror> statuses_;
    uint32_t groups_ = 0;
    uint32_t items_ = 0;
    uint64_t total_ = 0;
};

}  // namespace zova::rc
