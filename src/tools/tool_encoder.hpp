// The encoder a tool writes through: aborted unless it finished, so a tool
// that fails or is cancelled never leaves an output that reads as valid.
#pragma once

#include <zova/encoder.h>

namespace zova {

class ToolEncoder {
  public:
    ToolEncoder() = default;
    ToolEncoder(const ToolEncoder&) = delete;
    ToolEncoder& operator=(const ToolEncoder&) = delete;
    ~ToolEncoder() {
        if (open_)
            zova_encoder_abort(&encoder_);
    }

    ZOVAerror create(uint64_t width, uint64_t height, uint64_t depth, float framerate,
                     ZOVAencodingParams encodingParams, ZOVAaudioParams audioParams,
                     const char* outPath) {
        const ZOVAerror status = zova_encoder_create(&encoder_, width, height, depth, framerate,
                                                     encodingParams, audioParams, outPath);
        open_ = status == ZOVA_SUCCESS;
        return status;
    }

    // A failed finish leaves the encoder open for the abort at destruction.
    ZOVAerror finish() {
        const ZOVAerror status = zova_encoder_finish(&encoder_);
        if (status == ZOVA_SUCCESS)
            open_ = false;
        return status;
    }

    ZOVAencoder* get() { return &encoder_; }

  private:
    ZOVAencoder encoder_{};
    bool open_ = false;
};

}  // namespace zova
