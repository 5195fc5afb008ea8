// zovapy::Encoder, the owner of one streaming encoder behind "ZOVAencoder".
#pragma once

#include <zova/encoder.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "frame.hpp"

namespace zovapy {

// (numChannels, sampleRate, bytesPerSample)
using AudioArgs = std::tuple<uint16_t, uint32_t, uint16_t>;
using AudioBuffer =
    pybind11::array_t<uint8_t, pybind11::array::c_style | pybind11::array::forcecast>;

class Encoder {
  public:
    // Validates every argument (ValueError), then creates the encoder and its
    // file, with `threads` threads encoding each frame (0: the default).
    Encoder(uint64_t width, uint64_t height, uint64_t depth, float framerate,
            const std::optional<AudioArgs>& audio, uint32_t gopSize,
            const std::string& motionVectors, float vqRangeCutoff, uint32_t vqMaxCentroids,
            const std::string& outputPath, int64_t threads);
    // An encoder dropped before finish() is aborted: its file keeps a zero header.
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void encode(const std::shared_ptr<Frame>& frame);
    void accept_audio_frames(const AudioBuffer& buf);
    void finish();

  private:
    // Once finished the library record has been released (or aborted) and must not be used.
    void require_open() const;

    ZOVAencoder encoder_{};
    bool finished_ = false;
};

// Registers "ZOVAencoder" and its methods.
void bind_encoder(pybind11::module_& m);

}  // namespace zovapy
