// What the GPU frame decoder reports for the status words its shaders write:
// for each status code, the CPU decoder's failure for the same damage and
// the line the CPU decoder logs after it.
#pragma once

#include <zova/gpu.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "codec/codec_messages.hpp"
#include "container/decoder_messages.hpp"
#include "core/buffer_messages.hpp"
#include "entropy/range_coder_messages.hpp"

namespace zova::gpu {

struct StatusFailure {
    uint32_t status;         // the status code, which is also the entry's index
    const Failure* failure;  // null for success
    const char* context;     // logged after the failure's line, or null
};

// Indexed by ZOVAgpuRcStatus.
inline constexpr StatusFailure kRcStatusFailures[] = {
    {ZOVA_GPU_RC_STATUS_OK, nullptr, nullptr},
    {ZOVA_GPU_RC_STATUS_ZERO_RANGE, &rc::kZeroFrequencySymbol, kRangeDecodeFailed},
    {ZOVA_GPU_RC_STATUS_EARLY_END, &rc::kEarlyEnd, kRangeDecodeFailed},
    {ZOVA_GPU_RC_STATUS_OVERRUN, &rc::kOverrun, kRangeDecodeFailed},
};

// Indexed by ZOVAgpuMapStatus. The brick decoder's failures are followed by
// the line of a failed brick.
inline constexpr StatusFailure kMapStatusFailures[] = {
    {ZOVA_GPU_MAP_STATUS_OK, nullptr, nullptr},
    {ZOVA_GPU_MAP_STATUS_BRICK_COUNT, &kMapMismatch, nullptr},
    {ZOVA_GPU_MAP_STATUS_NOT_ENOUGH_DATA, &kDataShort, nullptr},
    {ZOVA_GPU_MAP_STATUS_BITMAP, &kBrickBitmapFailure, kBrickDecodeFailed},
    {ZOVA_GPU_MAP_STATUS_CENTROID, &kCentroidIndexFailure, kBrickDecodeFailed},
    {ZOVA_GPU_MAP_STATUS_READ_PAST_END, &kReadPastEnd, kBrickDecodeFailed},
};

template <size_t N>
constexpr bool indexed_by_status(const StatusFailure (&table)[N]) {
    for (size_t i = 0; i < N; i++)
        if (table[i].status != i)
            return false;
    return true;
}
static_assert(indexed_by_status(kRcStatusFailures) &&
              std::size(kRcStatusFailures) == ZOVA_GPU_RC_STATUS_OVERRUN + 1);
static_assert(indexed_by_status(kMapStatusFailures) &&
              std::size(kMapStatusFailures) == ZOVA_GPU_MAP_STATUS_READ_PAST_END + 1);

// The entry of status word `word`; a value past the last code, which no
// shader writes, counts as the last code.
template <size_t N>
constexpr const StatusFailure& status_failure(const StatusFailure (&table)[N], uint32_t word) {
    return table[std::min<size_t>(word, N - 1)];
}

// Logs the failure of status word `word` with its context line and gives its
// status; ZOVA_SUCCESS for success.
template <size_t N>
ZOVAerror report_status(const StatusFailure (&table)[N], uint32_t word) {
    const StatusFailure& entry = status_failure(table, word);
    if (entry.failure == nullptr)
        return ZOVA_SUCCESS;
    const ZOVAerror status = fail(*entry.failure);
    if (entry.context != nullptr)
        log_error(entry.context);
    return status;
}

}  // namespace zova::gpu
