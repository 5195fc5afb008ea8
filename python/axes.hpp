// The axis arguments shared by the array and NanoVDB conversions.
#pragma once

#include <array>
#include <string>

namespace zovapy {

// "x", "y" or "z" to 0, 1 or 2; anything else raises ValueError.
int parse_axis(const std::string& axis);

// Parses the three axes in order, then raises ValueError "Axes must be
// distinct" if two are equal.
std::array<int, 3> parse_axes(const std::string& lrAxis, const std::string& udAxis,
                              const std::string& fbAxis);

}  // namespace zovapy
