// zovapy::Frame, the owner of one library frame record behind "ZOVAframe".
#pragma once

#include <zova/frame.h>

#include <cstdint>
#include <memory>
#include <string>

#include <pybind11/pybind11.h>

namespace zovapy {

class Frame {
  public:
    // An empty frame of the given size in voxels; raises ValueError on a bad size.
    Frame(uint64_t width, uint64_t height, uint64_t depth);
    // Takes over a record that a library call has just filled.
    explicit Frame(const ZOVAframe& filled) noexcept : frame_(filled) {}
    ~Frame() { zova_frame_destroy(&frame_); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Wraps a freshly filled record; the record is destroyed if wrapping fails,
    // so it never leaks.
    static std::shared_ptr<Frame> adopt(ZOVAframe& filled);

    ZOVAframe& record() noexcept { return frame_; }
    const ZOVAframe& record() const noexcept { return frame_; }

  private:
    ZOVAframe frame_{};
};

// The "save_to_nvdb" method.
void save_frame_to_nvdb(const Frame& frame, const std::string& path);

// Registers "ZOVAframe" and its methods.
void bind_frame(pybind11::module_& m);
// Adds the editing methods to "ZOVAframe" (after bind_frame).
void bind_frame_edit(pybind11::module_& m);
// Registers "frame_load".
void bind_frame_load(pybind11::module_& m);
// Registers both "frame_from_numpy" overloads, float32 first.
void bind_frame_from_numpy(pybind11::module_& m);
// Registers "frame_from_nvdb".
void bind_frame_from_nvdb(pybind11::module_& m);

}  // namespace zovapy
