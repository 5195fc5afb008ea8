// The rules every binding shares: statuses to exceptions, and the size checks.
#pragma once

#include <zova/core.h>

#include <string>

#include <pybind11/pybind11.h>

namespace zovapy {

// Returns on success; otherwise raises ZOVAError (a RuntimeError) with the
// status and its text, carrying the lines the call logged. Needs the
// interpreter lock.
void check_status(ZOVAerror status);

// Registers "ZOVAError".
void bind_status(pybind11::module_& m);

// "Frame dimensions are not multiples of the brick size (8)", shared by every size check.
std::string brick_size_message();

// The size checks every constructor runs first, in this order: no zero extent,
// whole bricks, and at most maxVoxels voxels (else ValueError tooLarge).
void check_dimensions(uint64_t width, uint64_t height, uint64_t depth, uint64_t maxVoxels,
                      const char* tooLarge);

}  // namespace zovapy
