// The names of the motion-vector modes, as the metadata readers show them and
// the command line and Python layer take them.
#pragma once

#include <zova/format.h>

#include <cstdint>
#include <string_view>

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

// False for anything but "off", "fast" and "full".
inline bool motion_vectors_from_name(std::string_view name, uint32_t* mode) {
    for (const uint32_t m :
         {ZOVA_MOTION_VECTORS_OFF, ZOVA_MOTION_VECTORS_FAST, ZOVA_MOTION_VECTORS_FULL}) {
        if (name == motion_vectors_name(m)) {
            *mode = m;
            return true;
        }
    }
    return false;
}

}  // namespace zova
