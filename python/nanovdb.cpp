// "save_to_nvdb" and "frame_from_nvdb": frames to and from NanoVDB colour grids.
#include <zova/nanovdb.h>

#include <string>

#include "axes.hpp"
#include "call_log.hpp"
#include "frame.hpp"
#include "status.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

// Loads into a plain record first and wraps it in a Frame only after check_status has let the load
// pass, so a failed load ends in an exception and no Frame is built.
std::shared_ptr<Frame> frame_from_nvdb(const std::string& path, int64_t xMin, int64_t yMin,
                                       int64_t zMin, int64_t xMax, int64_t yMax, int64_t zMax,
                                       const std::string& lrAxis, const std::string& udAxis,
                                       const std::string& fbAxis) {
    // Parsed before the file is touched, so a bad axis name is reported ahead of any problem with
    // the path.
    const auto axes = parse_axes(lrAxis, udAxis, fbAxis);
    const ZOVAboundingBox box{xMin, yMin, zMin, xMax, yMax, zMax};
    ZOVAframe loaded{};
    // The parsed axis numbers are cast straight to ZOVAaxis, so the numbering used by parse_axes
    // and that enum have to stay in agreement.
    check_status(zova_nvdb_load(path.c_str(), &loaded, &box, static_cast<ZOVAaxis>(axes[0]),
                                static_cast<ZOVAaxis>(axes[1]), static_cast<ZOVAaxis>(axes[2])));
    return Frame::adopt(loaded);
}

}  // namespace

// Only reads the frame's record. It has external linkage, unlike the loader above, so a binding in
// another source file can call it.
void save_frame_to_nvdb(const Frame& frame, const std::string& path) {
    check_status(zova_nvdb_save(&frame.record(), path.c_str()));
}

void bind_frame_from_nvdb(py::module_& m) {
    m.def("frame_from_nvdb", &frame_from_nvdb,
          "Create frame from NVDB file. The box is given in grid coordinates, per grid axis: "
          "the grid axis named by lrAxis becomes the frame's x, udAxis its y and fbAxis its z, "
          "and each brings its own extent and lower bound, so the box's lower corner is frame "
          "voxel (0, 0, 0). Extents are cut down to whole bricks of 8.",
          py::arg("path"), py::arg("xMin"), py::arg("yMin"), py::arg("zMin"), py::arg("xMax"),
          py::arg("yMax"), py::arg("zMax"), py::arg("lrAxis") = "x", py::arg("udAxis") = "y",
          py::arg("fbAxis") = "z", py::call_guard<CallLog>());
}

}  // namespace zovapy
