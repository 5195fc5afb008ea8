// "frame_load": a frame read back from a single-frame file.
#include <string>

#include "call_log.hpp"
#include "frame.hpp"
#include "status.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

std::shared_ptr<Frame> frame_load(const std::string& path) {
    ZOVAframe loaded{};
    check_status(zova_frame_load(path.c_str(), &loaded));
    return Frame::adopt(loaded);
}

}  // namespace

void bind_frame_load(py::module_& m) {
    m.def("frame_load", &frame_load, "Load frame from file", py::arg("path"),
          py::call_guard<CallLog>());
}

}  // namespace zovapy
