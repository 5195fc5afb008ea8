// Failures of the read cursor, which the decoders of other devices (the GPU
// frame decoder) repeat for a brick that runs past its bytes.
#pragma once

#include "core/log.hpp"

namespace zova {

inline constexpr Failure kReadPastEnd{ZOVA_ERROR_FILE_READ, "trying to read past end of buffer"};
inline constexpr Failure kSeekPastEnd{ZOVA_ERROR_FILE_READ, "trying to seek past end of buffer"};

}  // namespace zova
