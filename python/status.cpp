#include "status.hpp"

#include <zova/frame.h>

#include <stdexcept>

namespace zovapy {

void check_status(ZOVAerror status) {
    if (status == ZOVA_SUCCESS)
        return;
    throw std::runtime_error("ZOVA function failed with code " +
                             std::to_string(static_cast<int>(status)) + " (" +
                             zova_get_error_string(status) + ")");
}

std::string brick_size_message() {
    return "Frame dimensions are not multiples of the brick size (" +
           std::to_string(ZOVA_BRICK_SIZE) + ")";
}

}  // namespace zovapy
