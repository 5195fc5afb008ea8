// The name of a stored motion-vector mode, as the metadata readers show it.
#pragma once

#include <zova/format.h>

#include <cstdint>

namespace zova {

inline const char* motion_vectors_name(uint32_t mode) {
    switch (mode) {
        case ZOVA_MOTION_VECTORS_OFF:
            return "off";
        case ZOVA_MOTION_VECTORS_FAST:
            return "fast";
        case ZOVA_MOTION_VECTORS_FULL:
            return "full";
        default:
            return "unknown";
    }
}

}  // namespace zova
