/*
 * Maps axis letters to axis numbers by exact, case-sensitive match and refuses repeats, so three
 * accepted axes are a permutation of 0, 1, 2; pybind11 turns the std::invalid_argument thrown for
 * bad input into Python's ValueError.
 */
#include "axes.hpp"

#include <stdexcept>

namespace zovapy {

int parse_axis(const std::string& axis) {
    if (axis == "x")
        return 0;
    if (axis == "y")
        return 1;
    if (axis == "z")
        return 2;
    throw std::invalid_argument("Invalid axis, must be one of \"x\", \"y\", or \"z\"");
}

std::array<int, 3> parse_axes(const std::string& lrAxis, const std::string& udAxis,
                              const std::string& fbAxis) {
    const int lr = parse_axis(lrAxis);
    const int ud = parse_axis(udAxis);
    const int fb = parse_axis(fbAxis);
    if (lr == ud || lr == fb || ud == fb)
        throw std::invalid_argument("Axes must be distinct");
    return {lr, ud, fb};
}

}  // namespace zovapy
