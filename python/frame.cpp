// "ZOVAframe": construction, clone, save and single-voxel access.
#include "frame.hpp"
#include "call_log.hpp"

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include <pybind11/stl.h>

#include "status.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

using Colour = std::tuple<uint8_t, uint8_t, uint8_t>;

// The library accessors do not check coordinates; this layer must.
bool inside(const ZOVAframe& f, uint64_t x, uint64_t y, uint64_t z) {
    // The record counts bricks and the coordinates count voxels. Each count is widened to 64 bits
    // before multiplying, so a large frame cannot wrap to a small bound. With a width of 2 bricks,
    // the last valid x is 2 * ZOVA_BRICK_SIZE - 1.
    return x < uint64_t{f.width} * ZOVA_BRICK_SIZE && y < uint64_t{f.height} * ZOVA_BRICK_SIZE &&
           z < uint64_t{f.depth} * ZOVA_BRICK_SIZE;
}

std::optional<Colour> get_voxel(const Frame& frame, uint64_t x, uint64_t y, uint64_t z) {
    if (!inside(frame.record(), x, y, z))
        throw std::out_of_range("Getting voxel out-of-bounds");
    uint32_t voxel = 0;
    zova_frame_get_voxel(&frame.record(), x, y, z, &voxel);
    // Emptiness is decided by the alpha bits alone, so a black voxel that has them set returns (0,
    // 0, 0) and not None.
    if ((voxel & ZOVA_VOXEL_ALPHA_MASK) == 0)
        return std::nullopt;
    // Red is the top byte, then green, then blue: 0x102030 in the upper 24 bits gives (16, 32,
    // 48).
    return Colour(static_cast<uint8_t>(voxel >> 24), static_cast<uint8_t>(voxel >> 16),
                  static_cast<uint8_t>(voxel >> 8));
}

void set_voxel(Frame& frame, uint64_t x, uint64_t y, uint64_t z,
               const std::optional<Colour>& colour) {
    // Checked before mutable_record(), so a bad coordinate raises without first copying a shared
    // record.
    if (!inside(frame.record(), x, y, z))
        throw std::out_of_range("Setting voxel out-of-bounds");
    // Stays 0 for None, which get_voxel reads back as empty because no alpha bit is set.
    uint32_t voxel = 0;
    if (colour) {
        const auto [r, g, b] = *colour;
        // Widened before shifting: a uint8_t would promote to int, and 200 << 24 does not fit in a
        // signed 32-bit int.
        voxel = uint32_t{r} << 24 | uint32_t{g} << 16 | uint32_t{b} << 8 | ZOVA_VOXEL_ALPHA_MASK;
    }
    check_status(zova_frame_set_voxel(&frame.mutable_record(), x, y, z, voxel));
}

std::shared_ptr<Frame> clone(const Frame& frame) {
    ZOVAframe copy{};
    check_status(zova_frame_clone(&frame.record(), &copy));
    return Frame::adopt(copy);
}

void save(const Frame& frame, const std::string& path) {
    check_status(zova_frame_save(&frame.record(), path.c_str()));
}

}  // namespace

// Takes voxels but creates the record in bricks, hence the divisions. Any failure throws out of
// the constructor, so no Frame exists without a record.
Frame::Frame(uint64_t width, uint64_t height, uint64_t depth) {
    check_dimensions(width, height, depth, 0xFFFFFFFFu, "Frame is too large for 32-bit indexing");
    ZOVAframe created{};
    check_status(zova_frame_create(&created, static_cast<uint32_t>(width / ZOVA_BRICK_SIZE),
                                   static_cast<uint32_t>(height / ZOVA_BRICK_SIZE),
                                   static_cast<uint32_t>(depth / ZOVA_BRICK_SIZE)));
    check_status(zova::share_frame(created, &frame_));
}

std::shared_ptr<Frame> Frame::adopt(ZOVAframe& filled) {
    zova::SharedFrame shared;
    check_status(zova::share_frame(filled, &shared));
    // The record already has its owner here, so it is released even if this allocation throws.
    return std::make_shared<Frame>(std::move(shared));
}

ZOVAframe& Frame::mutable_record() {
    // More than one owner means a write would show through to the others. With two owners, this
    // Frame moves to its own copy and the other keeps the old record unchanged. References
    // obtained earlier from record() may then point at the old one, so fetch them again after this
    // call.
    if (frame_.use_count() > 1) {
        ZOVAframe copy{};
        check_status(zova_frame_clone(frame_.get(), &copy));
        check_status(zova::share_frame(copy, &frame_));
    } else {
        // A decoder that shared the record until now may have read it on
        // another thread; its release of the record happens before our writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *frame_;
}

void bind_frame(py::module_& m) {
    // The shared_ptr holder matches what clone() and adopt() return, so those frames pass to
    // Python without another copy.
    py::class_<Frame, std::shared_ptr<Frame>>(m, "ZOVAframe")
        .def(py::init([](uint64_t width, uint64_t height, uint64_t depth) {
                 return std::make_shared<Frame>(width, height, depth);
             }),
             "Create a new Frame with specified dimensions", py::arg("width"), py::arg("height"),
             py::arg("depth"), py::call_guard<CallLog>())
        .def("clone", &clone, "Create a clone of this frame", py::call_guard<CallLog>())
        .def("save", &save, "Save frame to file", py::arg("path"), py::call_guard<CallLog>())
        .def("save_to_nvdb", &save_frame_to_nvdb, "Save frame to a NanoVDB file", py::arg("path"),
             py::call_guard<CallLog>())
        .def("get_voxel", &get_voxel,
             "Get voxel color at specified coordinates. Returns None if voxel is empty.",
             py::arg("x"), py::arg("y"), py::arg("z"), py::call_guard<CallLog>())
        .def("set_voxel", &set_voxel,
             "Set voxel color at specified coordinates. Use None to clear voxel.", py::arg("x"),
             py::arg("y"), py::arg("z"), py::arg("voxel"), py::call_guard<CallLog>());
}

}  // namespace zovapy
