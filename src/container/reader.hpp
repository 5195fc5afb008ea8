// The reader behind include/zova/reader.h, for the library's own clients too
// (the file tools, the Python decoder, the CLI): any frame of a file of either
// version, in any order, from the frame it holds or the previous I-frame.
#pragma once

#include <zova/reader.h>

#include <cstdint>

#include "frame/shared_frame.hpp"

namespace zova {

class Reader {
  public:
    Reader() = default;
    ~Reader() { close(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Opens a file, or a caller's block that must outlive the reader, of
    // version 1.1 or 1.0 (told apart by the header). An open reader is closed
    // first; a failure leaves it closed.
    ZOVAerror open_file(const char* path);
    ZOVAerror open_memory(const uint8_t* data, uint64_t size);
    void close();

    // The header, valid while open.
    const ZOVAreaderInfo& info() const { return info_; }
    bool is_legacy() const { return kind_ == Kind::legacy; }
    // Frame k. The frame is shared, not copied: the reader keeps it as the
    // reference of the next frame until the next decode, so a caller that
    // changes it copies it first while it is shared.
    ZOVAerror decode(uint64_t k, SharedFrame* frame);
    // Frame k, the reader's until its next decode or close.
    ZOVAerror decode(uint64_t k, const ZOVAframe** frame);
    ZOVAerror frame_type(uint64_t k, uint8_t* type) const;
    ZOVAerror decode_audio(ZOVAaudio* out, uint64_t startFrame, uint64_t numFrames,
                           ZOVAaudioFormat format);
    void free_audio(ZOVAaudio* audio);
    ZOVAerror set_thread_count(uint32_t n);

    // The version 1.0 decoder, whose per-cell results describe the frame
    // decoded last (what the upgrade copies); null for a version 1.1 file.
    const ZOVAdecoderLegacy* legacy() const { return is_legacy() ? &legacy_ : nullptr; }
    // The version 1.1 decoder, whose records the GPU decoder reads; null for
    // a version 1.0 file.
    ZOVAdecoder* current() { return kind_ == Kind::current ? &current_ : nullptr; }
    // Frame decodes so far, for tests and benchmarks.
    uint64_t frames_decoded() const { return decoded_; }

  private:
    enum class Kind { closed, current, legacy };

    ZOVAdecoderCommon* common();
    ZOVAerror finish_open(Kind kind, ZOVAerror status, uint32_t version);
    // k's previous I-frame, or -1 when it has none; when the held frame lies
    // before k, the held frame's index instead of an I-frame at or before it:
    // the decode rule gives the same start for both, and reading in order
    // then looks at one table entry per frame, not at the whole group.
    int64_t i_frame_since_held(uint64_t k);
    // Decodes frame i against the held frame and holds it instead.
    ZOVAerror decode_next(uint64_t i);

    Kind kind_ = Kind::closed;
    ZOVAdecoder current_{};
    ZOVAdecoderLegacy legacy_{};
    ZOVAreaderInfo info_{};
    SharedFrame held_;
    int64_t heldIdx_ = -1;
    uint64_t decoded_ = 0;
};

}  // namespace zova

// The exported handle is the reader itself.
struct ZOVAreader {
    zova::Reader reader;
};
