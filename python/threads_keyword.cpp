/*
 * Narrows a signed 64-bit thread count to 32 bits, refusing -1 or 4294967296 instead of wrapping.
 */
#include "threads_keyword.hpp"

#include <stdexcept>

namespace zovapy {

uint32_t thread_count(int64_t threads) {
    if (threads < 0 || threads > int64_t{UINT32_MAX})
        throw std::invalid_argument("threads must be in the range [0, 4294967295]");
    return static_cast<uint32_t>(threads);
}

}  // namespace zovapy
