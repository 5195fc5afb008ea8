// Ending a file that a test builds by hand: the frame table after the records,
// no audio, and the header rewritten at offset 0 to match.
#pragma once

#include <zova/format.h>

#include <cstdint>
#include <vector>

#include "container/file_header.hpp"

namespace zova_test {

// `file` holds room for the header, then the records that `table` points to.
inline void finish_file_without_audio(std::vector<uint8_t>* file, ZOVAfileHeader header,
                                      const std::vector<uint64_t>& table) {
    header.frameCount = static_cast<uint32_t>(table.size());
    header.duration = static_cast<float>(header.frameCount) / header.framerate;
    header.frameTableOffset = file->size();
    header.audioParams = {};
    header.audioChunkCount = 0;
    header.lastAudioChunkFrames = 0;
    const auto* entries = reinterpret_cast<const uint8_t*>(table.data());
    file->insert(file->end(), entries, entries + 8 * table.size());
    header.audioChunkTableOffset = file->size();
    zova::header_to_bytes(header, file->data());
}

}  // namespace zova_test
