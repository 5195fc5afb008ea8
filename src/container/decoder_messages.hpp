// Failures of frame decoding: the CPU decoder's, which the legacy decoder
// shares where its checks are the same and the GPU frame decoder reports for
// what it finds on the host or in its shaders.
#pragma once

#include "container/frame_payload.hpp"
#include "core/log.hpp"

namespace zova {

inline constexpr Failure kMapReadFailure{ZOVA_ERROR_FILE_READ,
                                         "failed to read encoded map from decompressed stream"};
inline constexpr Failure kMapMismatch{
    ZOVA_ERROR_INVALID_INPUT,
    "invalid ZOVA file - given number of bricks did not match contents of map"};
inline constexpr Failure kHandlesShort{ZOVA_ERROR_INVALID_INPUT,
                                       "invalid ZOVA file - not enough brick handles written"};
inline constexpr Failure kDataShort{ZOVA_ERROR_INVALID_INPUT,
                                    "invalid ZOVA file - not enough data present"};
inline constexpr Failure kPredictiveInIntra{ZOVA_ERROR_INVALID_INPUT,
                                            "invalid ZOVA file - predictive brick in an I-frame"};

// Lines logged after the callee's, which keep the callee's status.
inline constexpr const char* kPrepareFailed = "failed preparation for frame decoding";
inline constexpr const char* kRangeDecodeFailed = "failed to range code decode frame";
inline constexpr const char* kBrickDecodeFailed = "error while decoding brick";

// How a video frame's damaged payload is refused.
inline constexpr PayloadFailures kVideoFailures{
    .bitmapShort = kMapReadFailure,
    .tooManyBricks = kMapMismatch,
    .handlesShort = kHandlesShort,
    .dataShort = kDataShort,
    .mapMismatch = kMapMismatch,
    .rangeFailed = kRangeDecodeFailed,
    .jobsFailed = nullptr,
};

// No decodable brick is shorter: at least five runs cover 512 voxels, then a
// centroid count. A payload too short for this many bytes per brick is
// refused before anything sized by its brick count is allocated.
inline constexpr uint64_t kMinBrickEncoding = 6;

}  // namespace zova
