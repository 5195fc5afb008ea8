// zovapy::Decoder, the owner of one file reader behind "ZOVAdecoder".
#pragma once

#include <zova/decoder.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "container/reader.hpp"
#include "frame.hpp"

namespace zovapy {

struct DecodedAudio;

class Decoder {
  public:
    // Opens a file of either version with `threads` decoding threads (0 the
    // default); FileNotFoundError when it does not exist.
    Decoder(const std::string& path, uint32_t threads);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The header's fields, after the ValueError check for a closed decoder.
    const ZOVAreaderInfo& info() const;
    // Frame i, negative counting from the end; IndexError out of range.
    // Decodes without the interpreter lock.
    std::shared_ptr<Frame> decode(int64_t i);
    // The whole audio track: (frames, channels) float32, or the stored bytes.
    pybind11::array_t<float> read_audio();
    pybind11::bytes read_audio_raw();
    // Idempotent; waits for a decode running on another thread.
    void close();

  private:
    // The whole track in one format, decoded without the interpreter lock.
    void decode_audio(ZOVAaudioFormat format, DecodedAudio* out);

    zova::Reader reader_;
    std::atomic<bool> open_{false};
    // Calls run without the interpreter lock and share the reader's scratch.
    std::mutex mutex_;
};

// Registers "ZOVAdecoder" and its iterator.
void bind_decoder(pybind11::module_& m);

}  // namespace zovapy
