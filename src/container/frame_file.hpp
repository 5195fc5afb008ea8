// Single-frame file internals shared with the fuzzers.
#pragma once

#include <zova/frame.h>

namespace zova {

// Loads the bytes of a single-frame file held in memory into `frame`, which
// is zero after any failure.
ZOVAerror frame_load_from_memory(const uint8_t* data, uint64_t size, ZOVAframe* frame);

}  // namespace zova
