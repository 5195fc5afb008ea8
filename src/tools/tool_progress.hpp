// Progress reporting for the long tools: the caller's callback hears about
// every finished frame and may cancel the tool by returning non-zero.
#pragma once

#include <zova/tools.h>

#include <cstdint>

#include "core/log.hpp"

namespace zova {

class ToolProgress {
  public:
    ToolProgress(ZOVAprogressCallback callback, void* userData)
        : callback_(callback), userData_(userData) {}

    void set_total(uint64_t total) { total_ = total; }

    // Counts one frame; a cancel is a failure like any other, so the tool
    // releases and aborts what it opened on the way out.
    ZOVAerror frame_done() {
        done_++;
        if (callback_ != nullptr && callback_(done_, total_, userData_) != 0)
            return fail(ZOVA_ERROR_RUNTIME, "cancelled by the progress callback");
        return ZOVA_SUCCESS;
    }

  private:
    ZOVAprogressCallback callback_;
    void* userData_;
    uint64_t done_ = 0;
    uint64_t total_ = 0;
};

}  // namespace zova
