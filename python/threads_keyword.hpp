// The `threads=` keyword of the encoder and the file tools.
#pragma once

#include <cstdint>

namespace zovapy {

// The thread count given as `threads=`: how many threads work, the calling
// one included, 0 for the library's default. ValueError unless it fits 0 to
// 2^32 - 1.
uint32_t thread_count(int64_t threads);

}  // namespace zovapy
