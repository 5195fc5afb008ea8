// Any frame of a file, in any order: the decoder keeps no frames, so a reader
// that jumps around must decode from the nearest earlier I-frame, and one that
// reads in order must keep the previous frame to pay one decode per frame. The
// kept frame is shared with the caller, not copied: a copy of a large frame
// costs as much as a third of its decode.
#pragma once

#include <zova/decoder.h>

#include <cstdint>

#include "frame/shared_frame.hpp"

namespace zova {

class FrameCursor {
  public:
    explicit FrameCursor(ZOVAdecoder* decoder) noexcept : decoder_(decoder) {}
    FrameCursor(const FrameCursor&) = delete;
    FrameCursor& operator=(const FrameCursor&) = delete;

    // Sets `out` to frame k (below frameCount). It decodes from the kept frame
    // when that lies between the previous I-frame and k, else from that
    // I-frame, and keeps frame k when frame k + 1 depends on it. The result
    // equals decoding the file in order. The cursor may go on reading the
    // frame: the caller copies it before changing it while it is shared.
    ZOVAerror decode(uint64_t k, SharedFrame* out);
    // Drops the kept frame.
    void forget() noexcept { kept_.reset(); }
    // Number of frame decodes so far, for tests and benchmarks.
    uint64_t frames_decoded() const noexcept { return decoded_; }

  private:
    bool is_predicted(uint64_t k) const;

    ZOVAdecoder* decoder_;  // borrowed
    SharedFrame kept_;
    uint64_t keptIdx_ = 0;
    uint64_t decoded_ = 0;
};

}  // namespace zova
