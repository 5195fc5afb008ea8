// "frame_from_points": a frame from voxel coordinates and their colours, the
// inverse of ZOVAframe.to_points().
#include <pybind11/numpy.h>

#include <stdexcept>
#include <string>

#include "call_log.hpp"
#include "frame.hpp"
#include "frame_out.hpp"
#include "status.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

using Coords = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;

// Checks everything about the two arrays that can be checked as a whole before the frame is made,
// then each point inside the loop. A throw part way through drops the only reference to the frame,
// so the caller gets either the finished frame or an exception.
std::shared_ptr<Frame> frame_from_points(const py::array& coords, const py::array& colors,
                                         uint64_t width, uint64_t height, uint64_t depth) {
    // The dimension count is tested first because shape(1) itself fails on an array with fewer
    // than two dimensions.
    if (coords.ndim() != 2 || coords.shape(1) != 3)
        throw std::invalid_argument("coords must have shape (N, 3)");
    // Coords is declared with forcecast, which would cut 1.7 down to 1 without complaint, so float
    // coordinates have to be refused before the conversion. Booleans have kind 'b' and are refused
    // too.
    const char kind = coords.dtype().kind();
    if (kind != 'i' && kind != 'u')
        throw std::invalid_argument("coords must be an integer array");
    if (colors.ndim() != 2 || colors.shape(1) != 4)
        throw std::invalid_argument("colors must have shape (N, 4)");
    if (colors.shape(0) != coords.shape(0))
        throw std::invalid_argument("coords and colors must have the same number of rows");
    if (!colors.dtype().equal(py::dtype::of<uint8_t>()))
        throw std::invalid_argument("colors must be a uint8 array");

    auto frame = std::make_shared<Frame>(width, height, depth);
    ZOVAframe& f = frame->mutable_record();
    // Unsigned coordinates beyond the int64 range become negative here and are refused below.
    const Coords xyz = Coords::ensure(coords);
    // The dtype is already known to be uint8, so this conversion only matters for layout: the loop
    // steps through both buffers by pointer and needs rows packed without gaps, which a sliced or
    // transposed array does not have.
    const auto rgba = py::array_t<uint8_t, py::array::c_style>::ensure(colors);
    if (!xyz || !rgba)
        throw py::error_already_set();
    const int64_t* c = xyz.data();
    const uint8_t* col = rgba.data();
    // Signed like the coordinates, so that the comparisons below do not turn a negative coordinate
    // into a huge unsigned one.
    const int64_t extent[3] = {static_cast<int64_t>(width), static_cast<int64_t>(height),
                               static_cast<int64_t>(depth)};
    for (py::ssize_t i = 0; i < xyz.shape(0); i++, c += 3, col += 4) {
        // Runs before the alpha test, so a point outside the frame is an error even when its alpha
        // is 0. With width 16, x = 15 passes and x = 16 is refused.
        if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= extent[0] || c[1] >= extent[1] ||
            c[2] >= extent[2])
            throw std::invalid_argument("point " + std::to_string(i) + " at (" +
                                        std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " +
                                        std::to_string(c[2]) + ") lies outside the frame");
        if (col[3] == 0)
            continue;  // alpha 0 is an empty voxel
        // Red goes in the top byte and alpha in the lowest: (255, 128, 0, 255) becomes 0xFF8000FF.
        // Each channel is widened first because a plain uint8_t would be promoted to signed int,
        // where 255 << 24 does not fit.
        const uint32_t voxel =
            uint32_t{col[0]} << 24 | uint32_t{col[1]} << 16 | uint32_t{col[2]} << 8 | col[3];
        check_status(zova_frame_set_voxel(&f, static_cast<uint64_t>(c[0]),
                                          static_cast<uint64_t>(c[1]), static_cast<uint64_t>(c[2]),
                                          voxel));
    }
    return frame;
}

}  // namespace

void bind_frame_from_points(py::module_& m) {
    m.def("frame_from_points", &frame_from_points,
          "Create a frame of width x height x depth voxels (multiples of 8) from int coords "
          "(N, 3) as x, y, z and uint8 colors (N, 4) RGBA, the inverse of ZOVAframe.to_points(). "
          "Alphas are stored as given; a point with alpha 0 leaves its voxel empty, and a later "
          "point at the same place replaces an earlier one.",
          py::arg("coords"), py::arg("colors"), py::arg("width"), py::arg("height"),
          py::arg("depth"), py::call_guard<CallLog>());
}

}  // namespace zovapy
