/*
 * Turns library statuses into Python exceptions and holds the size checks for frame dimensions.
 * bind_status creates the exception class and stores it in a global, which check_status reads on
 * each failure; before that, a failure becomes a plain RuntimeError. The size checks throw
 * std::invalid_argument, which pybind11 presents as ValueError.
 */
#include "status.hpp"

#include <zova/frame.h>

#include <stdexcept>

#include "call_log.hpp"

namespace py = pybind11;

namespace zovapy {
namespace {

// The ZOVAError class, made at import and kept for the process's life.
PyObject* g_zovaError = nullptr;

}  // namespace

void check_status(ZOVAerror status) {
    if (status == ZOVA_SUCCESS)
        return;
    const std::string message = "ZOVA function failed with code " +
                                std::to_string(static_cast<int>(status)) + " (" +
                                zova_get_error_string(status) + ")";
    if (g_zovaError == nullptr)
        throw std::runtime_error(message);
    py::list lines;
    for (const LogLine& line : CallLog::current_lines())
        lines.append(line.text);
    // The instance is built by hand, not left to Python, so that its attributes and notes are in
    // place before it is raised.
    const py::object error = py::reinterpret_borrow<py::object>(g_zovaError)(message);
    error.attr("status") = static_cast<int>(status);
    error.attr("lines") = lines;
    // Notes put the reason into the traceback (Python 3.11 on).
    if (py::hasattr(error, "add_note"))
        for (const py::handle line : lines)
            error.attr("add_note")(line);
    PyErr_SetObject(g_zovaError, error.ptr());
    throw py::error_already_set();
}

void bind_status(py::module_& m) {
    g_zovaError = PyErr_NewExceptionWithDoc(
        "zova_encoder_py.ZOVAError",
        "A library call failed. str() names the status; .status is its number and .lines the "
        "lines the call logged, innermost cause first (also shown as notes in tracebacks).",
        PyExc_RuntimeError, nullptr);
    if (g_zovaError == nullptr)
        throw py::error_already_set();
    // The module takes a reference of its own, so deleting the attribute from Python leaves the
    // global usable.
    m.add_object("ZOVAError", py::handle(g_zovaError));
}

std::string brick_size_message() {
    return "Frame dimensions are not multiples of the brick size (" +
           std::to_string(ZOVA_BRICK_SIZE) + ")";
}

void check_dimensions(uint64_t width, uint64_t height, uint64_t depth, uint64_t maxVoxels,
                      const char* tooLarge) {
    if (width == 0 || height == 0 || depth == 0)
        throw std::invalid_argument("Frame dimensions are 0");
    if (width % ZOVA_BRICK_SIZE != 0 || height % ZOVA_BRICK_SIZE != 0 ||
        depth % ZOVA_BRICK_SIZE != 0)
        throw std::invalid_argument(brick_size_message());
    // Each factor is at least 8 here, so a product that wraps past 2^64 is
    // caught by dividing back.
    const uint64_t voxels = width * height * depth;
    // For 2^32 x 2^32 x 8 the product wraps to 0, and 0 / 8 / 2^32 is not the width, so it is
    // refused. The zero check above keeps both divisors nonzero.
    if (voxels / depth / height != width || voxels > maxVoxels)
        throw std::invalid_argument(tooLarge);
}

}  // namespace zovapy
