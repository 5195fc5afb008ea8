// Frames out of the module: sizes, NumPy arrays, points and pictures.
#pragma once

#include <pybind11/pybind11.h>

namespace zovapy {

// Adds the size properties, __repr__, to_numpy, to_points and render to "ZOVAframe".
void bind_frame_out(pybind11::module_& m);
// Registers "frame_from_points", the inverse of to_points.
void bind_frame_from_points(pybind11::module_& m);

}  // namespace zovapy
