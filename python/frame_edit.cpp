// "ZOVAframe" editing methods: resampling, neighbour clean-up, compositing and clipping.
#include <zova/frame.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "call_log.hpp"
#include "frame.hpp"
#include "status.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

// Brick counts go to the library as i32 and their product must index a
// 32-bit map; a size beyond either is too large however it would wrap.
constexpr uint64_t kMaxBricks = 0xFFFFFFFFull;
// The largest voxel length whose brick count still fits an int32_t: 2147483647 bricks along one
// axis.
constexpr uint64_t kMaxAxisVoxels = uint64_t{std::numeric_limits<int32_t>::max()} * ZOVA_BRICK_SIZE;

// Reads the source and builds a new frame, so a shared source record needs no copy.
std::shared_ptr<Frame> resampled(const Frame& frame, uint64_t width, uint64_t height,
                                 uint64_t depth, float alphaCutoff) {
    const char* tooLarge = "Frame is too large for 32-bit indexing";
    check_dimensions(width, height, depth, kMaxBricks * ZOVA_BRICK_LEN, tooLarge);
    // Needed besides the total limit: a long, thin frame can stay within the total while one axis
    // exceeds int32_t. Past this check the casts below cannot change a value.
    if (width > kMaxAxisVoxels || height > kMaxAxisVoxels || depth > kMaxAxisVoxels)
        throw std::invalid_argument(tooLarge);
    ZOVAframe result{};
    check_status(
        zova_frame_resampled(&frame.record(), static_cast<int32_t>(width / ZOVA_BRICK_SIZE),
                             static_cast<int32_t>(height / ZOVA_BRICK_SIZE),
                             static_cast<int32_t>(depth / ZOVA_BRICK_SIZE), &result, alphaCutoff));
    return Frame::adopt(result);
}

void remove_occluded(Frame& frame) {
    // Edits in place, but through mutable_record(), so a decoder still sharing the record keeps
    // its voxels.
    zova_frame_remove_occluded(&frame.mutable_record());
}

void remove_orphaned(Frame& frame) {
    zova_frame_remove_orphaned(&frame.mutable_record());
}

void add(Frame& frame, const Frame& src, int64_t x, int64_t y, int64_t z) {
    // For frame.add(frame) on a shared record, mutable_record() swaps in a copy, and src.record()
    // read afterwards yields that same copy. Read first, it would still name the old record. It is
    // a separate statement because C++ does not fix the order in which call arguments are
    // evaluated.
    ZOVAframe& target = frame.mutable_record();  // before src: they may be one frame
    check_status(zova_frame_add(&target, &src.record(), x, y, z));
}

void subtract(Frame& frame, const Frame& src, int64_t x, int64_t y, int64_t z) {
    ZOVAframe& target = frame.mutable_record();  // before src: they may be one frame
    check_status(zova_frame_subtract(&target, &src.record(), x, y, z));
}

void clip(Frame& frame, int64_t xMin, int64_t yMin, int64_t zMin, int64_t xMax, int64_t yMax,
          int64_t zMax) {
    // Filled by position, all minimums before all maximums, so the order must follow the fields of
    // ZOVAboundingBox. The bounds are signed and reach the library unchecked by this layer.
    const ZOVAboundingBox box{xMin, yMin, zMin, xMax, yMax, zMax};
    check_status(zova_frame_clip(&frame.mutable_record(), &box));
}

}  // namespace

void bind_frame_edit(py::module_& m) {
    // Fetches the class that bind_frame registered instead of declaring it again, which pybind11
    // would refuse as a duplicate. Without bind_frame having run on this module, the attribute
    // lookup raises.
    auto cls =
        py::reinterpret_borrow<py::class_<Frame, std::shared_ptr<Frame>>>(m.attr("ZOVAframe"));
    cls.def("resampled", &resampled, "Create a resampled version of this frame", py::arg("width"),
            py::arg("height"), py::arg("depth"), py::arg("alphaCutoff") = 0.25f,
            py::call_guard<CallLog>())
        .def("remove_occluded", &remove_occluded, "Remove occluded voxels",
             py::call_guard<CallLog>())
        .def("remove_orphaned", &remove_orphaned, "Remove orphaned voxels",
             py::call_guard<CallLog>())
        .def("add", &add, "Add another frame to this frame at specified offset", py::arg("src"),
             py::arg("x") = 0, py::arg("y") = 0, py::arg("z") = 0, py::call_guard<CallLog>())
        .def("subtract", &subtract, "Subtract another frame from this frame at specified offset",
             py::arg("src"), py::arg("x") = 0, py::arg("y") = 0, py::arg("z") = 0,
             py::call_guard<CallLog>())
        .def("clip", &clip, "Clip frame to specified bounds", py::arg("xMin"), py::arg("yMin"),
             py::arg("zMin"), py::arg("xMax"), py::arg("yMax"), py::arg("zMax"),
             py::call_guard<CallLog>());
}

}  // namespace zovapy
