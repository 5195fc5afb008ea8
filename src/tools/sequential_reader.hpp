// Decodes the frames of one input file in order, from frame 0, keeping only
// the frames that the next frame depends on: a tool never holds more than
// two decoded frames however long its input is.
#pragma once

#include <zova/decoder.h>
#include <zova/format.h>

#include <cstdint>

// A decoded frame kept as a reference, with its index.
typedef struct ZOVAkeptFrame {
    ZOVAframe frame;
    uint64_t frameIdx;
} ZOVAkeptFrame;

typedef struct ZOVAsequentialReader {
    uint8_t isLegacy;  // 1: `decoder.legacy` is open, 0: `decoder.current`
    union {
        ZOVAdecoder current;
        ZOVAdecoderLegacy legacy;
    } decoder;
    uint64_t nextFrameIdx;
    ZOVAkeptFrame* keptFrames;
    uint64_t numKeptFrames;
    uint64_t keptFramesCap;
} ZOVAsequentialReader;

namespace zova {

// What the tools copy from an input into the files they write.
struct InputInfo {
    uint64_t width, height, depth;  // voxels
    float framerate;
    uint32_t frameCount;
    ZOVAencodingParams encodingParams;
    ZOVAaudioParams audioParams;
    uint64_t audioFrames;
};

// Owns a reader and its decoder; closing releases every kept frame.
class SequentialReader {
  public:
    SequentialReader() = default;
    SequentialReader(const SequentialReader&) = delete;
    SequentialReader& operator=(const SequentialReader&) = delete;
    ~SequentialReader() { close(); }

    // Opens a current-version file.
    ZOVAerror open(const char* path) { return open_file(path, false); }
    // Opens a version 1.0 file.
    ZOVAerror open_legacy(const char* path) { return open_file(path, true); }
    void close();

    // The legacy decoder, whose per-cell results describe the frame read
    // last; null for a current-version file.
    const ZOVAdecoderLegacy* legacy() const {
        return open_ && r_.isLegacy ? &r_.decoder.legacy : nullptr;
    }

    const InputInfo& info() const { return info_; }
    // Decodes the next frame into `outFrame`. The frame stays owned by the
    // reader and valid until the next read or close.
    ZOVAerror read_next(ZOVAframe* outFrame);
    // `numFrames` raw audio frames from `startFrame` on, freed with free_audio.
    ZOVAerror decode_audio(ZOVAaudio* outAudio, uint64_t startFrame, uint64_t numFrames);
    void free_audio(ZOVAaudio* audio);

  private:
    ZOVAerror open_file(const char* path, bool legacy);
    // The header, tables and audio, the same layer for both versions.
    ZOVAdecoderCommon* common() {
        return r_.isLegacy ? &r_.decoder.legacy.common : &r_.decoder.current.common;
    }
    ZOVAerror frame_dependencies(uint64_t frameIdx, uint64_t* outCount, uint64_t* outIndices);
    ZOVAerror decode_frame(uint64_t frameIdx, uint64_t numDependencies,
                           const ZOVAframeRef* dependencies, ZOVAframe* outFrame);
    void drop_frames_not_in(const uint64_t* indices, uint64_t count);

    ZOVAsequentialReader r_{};
    InputInfo info_{};
    bool open_ = false;
};

}  // namespace zova
