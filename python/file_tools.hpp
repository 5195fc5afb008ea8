// The module functions over the file tools.
#pragma once

#include <pybind11/pybind11.h>

namespace zovapy {

// Registers "concat", "split", "upgrade", "transcode", "resample",
// "get_metadata" and "dump", in that order.
void bind_file_tools(pybind11::module_& m);

}  // namespace zovapy
