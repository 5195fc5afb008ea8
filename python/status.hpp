// The one rule by which every binding turns a library status into an exception.
#pragma once

#include <zova/core.h>

#include <string>

namespace zovapy {

// Returns on success; otherwise raises RuntimeError with the status and its text.
void check_status(ZOVAerror status);

// "Frame dimensions are not multiples of the brick size (8)", shared by every size check.
std::string brick_size_message();

}  // namespace zovapy
