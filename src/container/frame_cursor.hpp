// Any frame of a file, in any order: the decoder keeps no frames, so a reader
// that jumps around must decode from the nearest earlier I-frame, and one that
// reads in order must keep the previous frame to pay one decode per frame.
#pragma once

#include <zova/decoder.h>

#include <cstdint>

namespace zova {

class FrameCursor {
  public:
    explicit FrameCursor(ZOVAdecoder* decoder) noexcept : decoder_(decoder) {}
    ~FrameCursor() { forget(); }
    FrameCursor(const FrameCursor&) = delete;
    FrameCursor& operator=(const FrameCursor&) = delete;

    // Creates `out` holding frame k (below frameCount), the caller's own. It
    // decodes from the kept frame when that lies between the previous I-frame
    // and k, else from that I-frame, and keeps frame k when frame k + 1
    // depends on it. The result equals decoding the file in order.
    ZOVAerror decode(uint64_t k, ZOVAframe* out);
    // Frees the kept frame.
    void forget() noexcept;
    // Number of frame decodes so far, for tests and benchmarks.
    uint64_t frames_decoded() const noexcept { return decoded_; }

  private:
    bool is_predicted(uint64_t k) const;

    ZOVAdecoder* decoder_;  // borrowed
    ZOVAframe kept_{};
    uint64_t keptIdx_ = 0;
    bool haveKept_ = false;
    uint64_t decoded_ = 0;
};

}  // namespace zova
