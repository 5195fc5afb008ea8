// What the GPU host reads from a range coder stream before decoding it.
#pragma once

#include <cstdint>

namespace zova::gpu {

// The exact decoded length that the stream's group table announces (the sum
// of its groups' lengths, saturated at UINT64_MAX), or 0 when the stream is
// too short for its header and table.
uint64_t rc_stream_decoded_length(const uint8_t* data, uint64_t size);

}  // namespace zova::gpu
