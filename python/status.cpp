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

void check_dimensions(uint64_t width, uint64_t height, uint64_t depth, uint64_t maxVoxels,
                      const char* tooLarge) {
    if (width == 0 || height == 0 || depth == 0)
        throw std::invalid_argument("Frame dimensions are 0");
    if (width % ZOVA_BRICK_SIZE != 0 || height % ZOVA_BRICK_SIZE != 0 ||
        depth % ZOVA_BRICK_SIZE != 0)
        throw std::invalid_argument(brick_size_message());
    // Each factor is at least 8 here, so a product that wraps past 2^64 is
    // caught by dividing back.
    const uint64_t voxels = width * height * depth;
    if (voxels / depth / height != width || voxels > maxVoxels)
        throw std::invalid_argument(tooLarge);
}

}  // namespace zovapy
