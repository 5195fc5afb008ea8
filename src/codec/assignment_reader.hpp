// Reading the per-voxel centroid indices that close intra and predictive
// bricks, checked in stream order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <zova/core.h>

#include "codec/codec_messages.hpp"
#include "core/log.hpp"

namespace zova {

// Reads `count` indices into `out`, each below `numCentroids`. A bad index is
// reported before a shortage of bytes that comes after it, as a byte-by-byte
// reader would.
inline ZOVAerror read_assignments(ZOVAbufferReader* in, uint32_t count, uint32_t numCentroids,
                                  uint8_t* out) {
    const uint64_t available = in->readPos < in->len ? in->len - in->readPos : 0;
    const auto present = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    const uint8_t* bytes = in->buf + in->readPos;
    // Copy, then check with a maximum that compiles to whole-vector steps; the
    // bad index is looked for only when there is one.
    if (present != 0)
        std::memcpy(out, bytes, present);
    uint8_t highest = 0;
    for (uint32_t i = 0; i < present; i++)
        highest = std::max(highest, bytes[i]);
    if (present != 0 && highest >= numCentroids) {
        const auto bad = static_cast<uint32_t>(
            std::find_if(bytes, bytes + present, [&](uint8_t b) { return b >= numCentroids; }) -
            bytes);
        in->readPos += bad + 1;
        return fail(kCentroidIndexFailure);
    }
    in->readPos += present;
    if (present < count) {
        uint8_t unused;
        return zova_buffer_reader_get(in, &unused);
    }
    return ZOVA_SUCCESS;
}

}  // namespace zova
