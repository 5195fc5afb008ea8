// What the GPU host reads from a range coder stream before decoding it.
#pragma once

#include <cstdint>

namespace zova::gpu {

// The exact decoded length that the stream's group table announces (the sum
// of its groups' lengths, saturated at UINT64_MAX), or 0 when the stream is
// too short for its header and table.
uint64_t rc_stream_decoded_length(const uint8_t* data, uint64_t size);

// A length from which the stream's bytes end for certain: a frame record's
// byte range may run on over audio chunks and tables, which need not go to
// the GPU. A coded symbol takes at most four bytes, so the last group ends
// within 8 bytes per decoded byte of its start. `size` when the header or
// table is incomplete or the bound lies beyond it.
uint64_t rc_stream_length_bound(const uint8_t* data, uint64_t size);

}  // namespace zova::gpu
