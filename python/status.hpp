// The rules every binding shares: statuses to exceptions, and the size checks.
#pragma once

#include <zova/core.h>

#include <string>

namespace zovapy {

// Returns on success; otherwise raises RuntimeError with the status and its text.
void check_status(ZOVAerror status);

// "Frame dimensions are not multiples of the brick size (8)", shared by every size check.
std::string brick_size_message();

// The size checks every constructor runs first, in this order: no zero extent,
// whole bricks, and at most maxVoxels voxels (else ValueError tooLarge).
void check_dimensions(uint64_t width, uint64_t height, uint64_t depth, uint64_t maxVoxels,
                      const char* tooLarge);

}  // namespace zovapy
