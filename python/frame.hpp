// zovapy::Frame, behind "ZOVAframe": one library frame record, which a
// decoder may still share as the next frame's reference. Changes go through
// mutable_record(), which copies a shared record first.
#pragma once

#include <zova/frame.h>

#include <cstdint>
#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include "frame/shared_frame.hpp"

namespace zovapy {

class Frame {
  public:
    // An empty frame of the given size in voxels; raises ValueError on a bad size.
    Frame(uint64_t width, uint64_t height, uint64_t depth);
    explicit Frame(zova::SharedFrame shared) noexcept : frame_(std::move(shared)) {}

    // Wraps a freshly filled record; the record is destroyed if wrapping fails,
    // so it never leaks.
    static std::shared_ptr<Frame> adopt(ZOVAframe& filled);

    const ZOVAframe& record() const noexcept { return *frame_; }
    // The record to change; a copy of it first while another owner shares it.
    ZOVAframe& mutable_record();

  private:
    zova::SharedFrame frame_;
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
