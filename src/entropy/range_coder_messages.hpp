// Failures of range decoding: the CPU decoder's, which the GPU frame decoder
// reports for what its shader finds.
#pragma once

#include "core/log.hpp"

namespace zova::rc {

// A damaged group: a symbol of frequency 0, an end before the group's
// decoded length, or no end within it.
inline constexpr Failure kZeroFrequencySymbol{
    ZOVA_ERROR_INVALID_INPUT, "invalid frequency table: decoded a symbol of frequency 0"};
inline constexpr Failure kEarlyEnd{ZOVA_ERROR_INVALID_INPUT, "not enough data decoded"};
inline constexpr Failure kOverrun{ZOVA_ERROR_INVALID_INPUT,
                                  "trying to write past end of decompressed buffer"};

// A damaged stream header or group table.
inline constexpr Failure kZeroTotal{ZOVA_ERROR_INVALID_INPUT,
                                    "invalid frequency table: total is 0"};
inline constexpr Failure kGroupPosition{ZOVA_ERROR_INVALID_INPUT,
                                        "invalid group start/end position"};
inline constexpr Failure kGroupLengthsOverflow{ZOVA_ERROR_INVALID_INPUT,
                                               "group decoded lengths overflow"};
inline constexpr Failure kGroupsTooLong{ZOVA_ERROR_OUT_OF_MEMORY,
                                        "decoded length larger than the groups can hold"};

}  // namespace zova::rc
