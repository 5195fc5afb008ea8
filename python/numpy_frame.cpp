// "frame_from_numpy": a frame from an (n, m, l, 4) array of RGBA elements.
#include <pybind11/numpy.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "axes.hpp"
#include "call_log.hpp"
#include "frame.hpp"
#include "status.hpp"

namespace py = pybind11;

namespace zovapy {

namespace {

using FloatArray = py::array_t<float, py::array::forcecast>;
using ByteArray = py::array_t<uint8_t, py::array::forcecast>;

uint32_t pack(uint32_t r, uint32_t g, uint32_t b) {
    return r << 24 | g << 16 | b << 8 | ZOVA_VOXEL_ALPHA_MASK;
}

// [0, 1] to a byte, truncating; NaN counts as 0.
uint32_t unit_to_byte(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v > 1.0f)
        v = 1.0f;
    return static_cast<uint32_t>(v * 255.0f);
}

// The packed voxel of one element whose channels lie `step` bytes apart; 0 when empty.
struct FloatElement {
    static float channel(const char* e, py::ssize_t step, int c) {
        float v;
        std::memcpy(&v, e + c * step, sizeof(v));
        return v;
    }
    static uint32_t voxel(const char* e, py::ssize_t step) {
        if (unit_to_byte(channel(e, step, 3)) == 0)
            return 0;  // alpha below 1/255
        return pack(unit_to_byte(channel(e, step, 0)), unit_to_byte(channel(e, step, 1)),
                    unit_to_byte(channel(e, step, 2)));
    }
};

struct ByteElement {
    static uint32_t voxel(const char* e, py::ssize_t step) {
        const auto* u = reinterpret_cast<const uint8_t*>(e);
        if (u[3 * step] == 0)
            return 0;
        return pack(u[0], u[step], u[2 * step]);
    }
};

// Visits every element once in array order (i outermost), through the strides.
// `target[a]` is the frame coordinate (0 x, 1 y, 2 z) that array axis a becomes.
template <class Element>
void fill_frame(ZOVAframe& frame, const py::array& array, const int target[3]) {
    const char* data = static_cast<const char*>(array.data());
    const py::ssize_t* shape = array.shape();
    const py::ssize_t* strides = array.strides();
    uint64_t pos[3];
    for (py::ssize_t i = 0; i < shape[0]; i++) {
        pos[target[0]] = static_cast<uint64_t>(i);
        for (py::ssize_t j = 0; j < shape[1]; j++) {
            pos[target[1]] = static_cast<uint64_t>(j);
            const char* row = data + i * strides[0] + j * strides[1];
            for (py::ssize_t k = 0; k < shape[2]; k++) {
                const uint32_t voxel = Element::voxel(row + k * strides[2], strides[3]);
                if (voxel == 0)
                    continue;
                pos[target[2]] = static_cast<uint64_t>(k);
                check_status(zova_frame_set_voxel(&frame, pos[0], pos[1], pos[2], voxel));
            }
        }
    }
}

// Exactly one of the two arrays is given.
std::shared_ptr<Frame> encode_numpy_frame(const FloatArray* floats, const ByteArray* bytes,
                                          const std::string& lrAxis, const std::string& udAxis,
                                          const std::string& fbAxis) {
    if (floats == nullptr && bytes == nullptr)
        throw std::invalid_argument(
            "(internal) both arrays passed to encode_numpy_frame were null!");
    const py::array& array = floats != nullptr ? static_cast<const py::array&>(*floats) : *bytes;
    if (array.ndim() != 4)
        throw std::invalid_argument("Input must be 4-dimensional (3 dimensional grid of vec4's)s");
    const py::ssize_t* shape = array.shape();
    if (shape[3] != 4)
        throw std::invalid_argument("Last dimension of input must be 4 (for vec4)");
    for (int a = 0; a < 3; a++)
        if (shape[a] % ZOVA_BRICK_SIZE != 0)
            throw std::invalid_argument(brick_size_message());

    const auto [lr, ud, fb] = parse_axes(lrAxis, udAxis, fbAxis);
    // Only an array with a zero extent can be this long along one axis.
    for (int a = 0; a < 3; a++)
        if (static_cast<uint64_t>(shape[a] / ZOVA_BRICK_SIZE) >
            std::numeric_limits<uint32_t>::max())
            throw std::invalid_argument("Frame is too large for 32-bit indexing");

    ZOVAframe record{};
    check_status(zova_frame_create(&record, static_cast<uint32_t>(shape[lr] / ZOVA_BRICK_SIZE),
                                   static_cast<uint32_t>(shape[ud] / ZOVA_BRICK_SIZE),
                                   static_cast<uint32_t>(shape[fb] / ZOVA_BRICK_SIZE)));
    // Owned from here on, so a failing voxel write releases the frame.
    std::shared_ptr<Frame> frame = Frame::adopt(record);
    int target[3];
    target[lr] = 0;
    target[ud] = 1;
    target[fb] = 2;
    if (floats != nullptr)
        fill_frame<FloatElement>(frame->mutable_record(), array, target);
    else
        fill_frame<ByteElement>(frame->mutable_record(), array, target);
    return frame;
}

}  // namespace

void bind_frame_from_numpy(py::module_& m) {
    // float32 comes first: an array of any other type that is not uint8 is
    // converted to float32 on the second matching pass.
    m.def(
        "frame_from_numpy",
        [](const FloatArray& array, std::string lrAxis, std::string udAxis, std::string fbAxis) {
            return encode_numpy_frame(&array, nullptr, lrAxis, udAxis, fbAxis);
        },
        "Create frame from numpy array (float32)", py::arg("array"), py::arg("lrAxis") = "x",
        py::arg("udAxis") = "y", py::arg("fbAxis") = "z", py::call_guard<CallLog>());
    m.def(
        "frame_from_numpy",
        [](const ByteArray& array, std::string lrAxis, std::string udAxis, std::string fbAxis) {
            return encode_numpy_frame(nullptr, &array, lrAxis, udAxis, fbAxis);
        },
        "Create frame from numpy array (uint8)", py::arg("array"), py::arg("lrAxis") = "x",
        py::arg("udAxis") = "y", py::arg("fbAxis") = "z", py::call_guard<CallLog>());
}

}  // namespace zovapy
