// "ZOVAframe" out to Python: sizes, arrays, points and pictures. Every
// conversion visits only the stored bricks, so its cost follows the filled
// part of the frame plus one zeroed output.
#include "frame_out.hpp"
#include "call_log.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/huge_pages.hpp"
#include "frame.hpp"
#include "frame/brick_walk.hpp"
#include "frame/frame_render.hpp"
#include "status.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

using FrameClass = py::class_<Frame, std::shared_ptr<Frame>>;

// The record holds its extents in bricks, while Python sees voxels. The count is widened before
// the multiplication, since 2^29 bricks of 8 already make 2^32 voxels, one more than 32 bits hold.
uint64_t voxels_along(const ZOVAframe& f, int axis) {
    const uint32_t bricks = axis == 0 ? f.width : axis == 1 ? f.height : f.depth;
    return uint64_t{bricks} * ZOVA_BRICK_SIZE;
}

// The frame axis (0 x, 1 y, 2 z) of each array dimension.
std::vector<int> parse_axes(const std::string& axes) {
    std::vector<int> order;
    bool seen[3] = {false, false, false};
    for (char c : axes) {
        const int a = c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : -1;
        // Stops at the first unknown or repeated letter, leaving the order short for the check
        // below: "xxy" ends with one entry.
        if (a < 0 || seen[a])
            break;
        seen[a] = true;
        order.push_back(a);
    }
    // Both lengths matter. "xy" gives too few entries, while "xyzw" collects three good ones
    // before it stops and is caught only by the length of the string.
    if (axes.size() != 3 || order.size() != 3)
        throw std::invalid_argument(
            "axes must order the letters x, y and z once each, like \"xyz\" or \"zyx\"");
    return order;
}

// Splits a packed voxel into four adjacent bytes, red from the top byte and alpha from the lowest.
// Written by shifts, so the result does not depend on the machine's byte order.
struct ByteRgba {
    static void write(uint8_t* p, uint32_t voxel) {
        p[0] = static_cast<uint8_t>(voxel >> 24);
        p[1] = static_cast<uint8_t>(voxel >> 16);
        p[2] = static_cast<uint8_t>(voxel >> 8);
        p[3] = static_cast<uint8_t>(voxel);
    }
};

// The same channel order as ByteRgba, scaled to 0 to 1: k = 0 shifts by 24 and yields red, k = 3
// shifts by 0 and yields alpha. A byte of 51 becomes 0.2.
struct UnitRgba {
    static void write(float* p, uint32_t voxel) {
        for (int k = 0; k < 4; k++)
            p[k] = static_cast<float>(voxel >> (24 - 8 * k) & 0xFF) / 255.0f;
    }
};

// Writes every filled voxel into a zeroed array whose dimensions follow `order`.
template <class T, class Rgba>
py::array to_array(const ZOVAframe& frame, const std::vector<int>& order, const py::dtype& dtype) {
    std::vector<py::ssize_t> shape;
    for (int a : order)
        shape.push_back(static_cast<py::ssize_t>(voxels_along(frame, a)));
    // Channels come last whatever the axis order, so the four values of a voxel lie next to each
    // other, as Rgba::write expects.
    shape.push_back(4);
    // numpy.zeros maps cleared pages lazily; as huge pages they fault in
    // cheaply even when scattered bricks touch most of the array.
    py::array out = py::module_::import("numpy").attr("zeros")(py::tuple(py::cast(shape)), dtype);
    // Given before anything is written, since the advice is of use only for pages that have not
    // been faulted in yet.
    zova::advise_huge_pages(out.mutable_data(), static_cast<uint64_t>(out.nbytes()));
    T* data = static_cast<T*>(out.mutable_data());
    // Indexed by frame axis rather than array dimension, and counted in elements instead of bytes.
    // For a 16 x 8 x 8 frame in "xyz" order the strides are 256, 32 and 4; in "zyx" order x gets
    // 4, y 64 and z 512.
    py::ssize_t stride[3];
    for (int d = 0; d < 3; d++)
        stride[order[d]] = out.strides(d) / static_cast<py::ssize_t>(sizeof(T));
    zova::for_each_brick(frame, [&](uint64_t x0, uint64_t y0, uint64_t z0, const ZOVAbrick& b) {
        // x0, y0 and z0 are voxel coordinates of the brick's lowest corner, so one set of strides
        // serves both the corner and the steps inside the brick.
        T* corner = data + x0 * stride[0] + y0 * stride[1] + z0 * stride[2];
        const uint32_t* voxel = b.voxels;
        for (py::ssize_t z = 0; z < ZOVA_BRICK_SIZE; z++)
            for (py::ssize_t y = 0; y < ZOVA_BRICK_SIZE; y++) {
                T* row = corner + y * stride[1] + z * stride[2];
                // The voxel pointer advances for empty voxels as well, which keeps it in step with
                // the x, y, z loops; a brick stores x fastest, then y, then z.
                for (py::ssize_t x = 0; x < ZOVA_BRICK_SIZE; x++, voxel++)
                    if ((*voxel & ZOVA_VOXEL_ALPHA_MASK) != 0)
                        Rgba::write(row + x * stride[0], *voxel);
            }
    });
    return out;
}

// Accepts what numpy.dtype accepts, then compares for equality and never converts: float64 is
// refused rather than narrowed. The axes are parsed before the type is judged, so a bad axes
// string is reported first.
py::array to_numpy(const Frame& frame, const py::object& dtype, const std::string& axes) {
    const py::dtype type = py::dtype::from_args(dtype);
    const std::vector<int> order = parse_axes(axes);
    if (type.equal(py::dtype::of<uint8_t>()))
        return to_array<uint8_t, ByteRgba>(frame.record(), order, type);
    if (type.equal(py::dtype::of<float>()))
        return to_array<float, UnitRgba>(frame.record(), order, type);
    throw std::invalid_argument("dtype must be numpy.uint8 or numpy.float32");
}

py::tuple to_points(const Frame& frame) {
    const ZOVAframe& f = frame.record();
    const auto n = static_cast<py::ssize_t>(zova_frame_get_num_voxels(&f));
    // Both arrays are sized from the voxel count, and the walk below writes through raw pointers
    // with no bounds check. The count must therefore equal the number of voxels the walk visits.
    // An empty frame gives shapes (0, 3) and (0, 4).
    py::array_t<int32_t> coords(std::vector<py::ssize_t>{n, 3});
    py::array_t<uint8_t> colors(std::vector<py::ssize_t>{n, 4});
    int32_t* c = coords.mutable_data();
    uint8_t* rgba = colors.mutable_data();
    // Coordinates fit: a frame has fewer than 2^32 voxels and at least 8 along each axis.
    zova::for_each_filled_voxel(f, [&](uint64_t x, uint64_t y, uint64_t z, uint32_t voxel) {
        *c++ = static_cast<int32_t>(x);
        *c++ = static_cast<int32_t>(y);
        *c++ = static_cast<int32_t>(z);
        ByteRgba::write(rgba, voxel);
        rgba += 4;
    });
    return py::make_tuple(coords, colors);
}

// The view name is resolved first because the image size depends on it: a front view of a 16 x 8 x
// 24 frame is 8 rows by 16 columns, a left view 8 by 24.
py::array_t<uint8_t> render(const Frame& frame, const std::string& viewName, bool flat) {
    zova::RenderView view;
    if (!zova::parse_render_view(viewName, &view))
        throw std::invalid_argument(
            "view must be one of \"front\", \"back\", \"left\", \"right\", \"top\" or \"bottom\"");
    const zova::RenderSize size = zova::render_size(frame.record(), view);
    // This memory starts out uninitialised, unlike the array in to_array, so render_frame has to
    // write the pixels that hit nothing as well.
    py::array_t<uint8_t> image(std::vector<py::ssize_t>{static_cast<py::ssize_t>(size.height),
                                                        static_cast<py::ssize_t>(size.width), 4});
    check_status(zova::render_frame(frame.record(), view, flat, image.mutable_data()));
    return image;
}

// Gives sizes in voxels, to match the properties: a record of 2 x 1 x 1 bricks prints width=16,
// height=8, depth=8.
std::string repr(const Frame& frame) {
    const ZOVAframe& f = frame.record();
    return "ZOVAframe(width=" + std::to_string(voxels_along(f, 0)) +
           ", height=" + std::to_string(voxels_along(f, 1)) +
           ", depth=" + std::to_string(voxels_along(f, 2)) +
           ", num_bricks=" + std::to_string(zova_frame_get_num_bricks(&f)) +
           ", num_voxels=" + std::to_string(zova_frame_get_num_voxels(&f)) + ")";
}

}  // namespace

void bind_frame_out(py::module_& m) {
    // Wraps the class already present on the module instead of registering a new one, so
    // "ZOVAframe" must have been added before this runs; otherwise the attribute lookup fails and
    // so does the import.
    FrameClass cls(m.attr("ZOVAframe"));
    // The methods that take a CallLog guard have one alive for the whole call, which is where
    // check_status finds the lines for its exception. The default dtype is evaluated here, so
    // importing the module also imports numpy.
    cls.def_property_readonly(
           "width", [](const Frame& f) { return voxels_along(f.record(), 0); }, "Width in voxels")
        .def_property_readonly(
            "height", [](const Frame& f) { return voxels_along(f.record(), 1); },
            "Height in voxels")
        .def_property_readonly(
            "depth", [](const Frame& f) { return voxels_along(f.record(), 2); }, "Depth in voxels")
        .def_property_readonly(
            "num_bricks", [](const Frame& f) { return zova_frame_get_num_bricks(&f.record()); },
            "Number of stored 8x8x8 bricks")
        .def_property_readonly(
            "num_voxels", [](const Frame& f) { return zova_frame_get_num_voxels(&f.record()); },
            "Number of filled voxels")
        .def("__repr__", &repr)
        .def("to_numpy", &to_numpy,
             "The frame as an RGBA array of shape (X, Y, Z, 4), its dimensions ordered as "
             "`axes` names them (\"zyx\" gives (Z, Y, X, 4)); empty voxels are all 0. "
             "uint8 gives the stored bytes, float32 the bytes divided by 255.",
             py::arg("dtype") = py::module_::import("numpy").attr("uint8"), py::arg("axes") = "xyz",
             py::call_guard<CallLog>())
        .def("to_points", &to_points,
             "(coords, colors): int32 (N, 3) x, y, z and uint8 (N, 4) RGBA of every filled "
             "voxel, bricks in map order (x fastest, then y, then z) and the voxels of a brick "
             "in the same order",
             py::call_guard<CallLog>())
        .def("render", &render,
             "Render the frame as a uint8 (H, W, 4) RGBA image, row 0 at the top. Each pixel "
             "shows the nearest filled voxel along its ray, with alpha 255; pixels whose ray "
             "hits nothing are 0. Voxel (x, y, z) of an X x Y x Z frame lands at\n"
             "  front:  column x,     row Y-1-y, nearest smallest z  (shape (Y, X, 4))\n"
             "  back:   column X-1-x, row Y-1-y, nearest largest z   (shape (Y, X, 4))\n"
             "  left:   column Z-1-z, row Y-1-y, nearest smallest x  (shape (Y, Z, 4))\n"
             "  right:  column z,     row Y-1-y, nearest largest x   (shape (Y, Z, 4))\n"
             "  top:    column x,     row Z-1-z, nearest largest y   (shape (Z, X, 4))\n"
             "  bottom: column x,     row z,     nearest smallest y  (shape (Z, X, 4))\n"
             "flat=True gives exactly the voxel colours. Otherwise each colour is scaled by "
             "(1 - 0.45 * d / (D - 1)) * (0.3 + 0.7 * max(0, n . l)), rounded: d the depth of "
             "the voxel from the near side of the frame, D the frame's extent along the ray, n "
             "the surface normal estimated from the depths of the four neighbouring pixels "
             "(an empty neighbour counts as the pixel's own depth, slopes clamped to 3) and l "
             "the unit light direction (-0.5, 0.6, 1) in (right, up, towards the viewer). The "
             "same pixels are covered either way.",
             py::arg("view") = "front", py::arg("flat") = false, py::call_guard<CallLog>());
}

}  // namespace zovapy
