// Reading, writing and validating the 96-byte file header.
#pragma once

#include <zova/format.h>

#include <cstdint>

namespace zova {

void header_to_bytes(const ZOVAfileHeader& header, uint8_t out[ZOVA_FILE_HEADER_SIZE]);
ZOVAfileHeader header_from_bytes(const uint8_t in[ZOVA_FILE_HEADER_SIZE]);

// Major, minor, patch and build of a packed version word.
struct Version {
    uint32_t major, minor, patch, build;
};
Version unpack_version(uint32_t version);

ZOVAerror check_magic(const ZOVAfileHeader& header);
// Accepts 1.1.0.x: the version this library reads.
ZOVAerror check_current_version(const ZOVAfileHeader& header);
// Accepts exactly 1.0.0.0, the previous version.
ZOVAerror check_legacy_version(uint32_t version);
// The fields a version 1.0 header shares with the current one, in the current
// layout (the group size has no place there and is dropped).
ZOVAfileHeader header_from_legacy(const ZOVAfileHeaderLegacy& legacy);

// Checks dimensions, frame rate and frame count, warns about a zero GOP size
// and a duration that does not match, and corrects the duration in place.
ZOVAerror check_header_fields(ZOVAfileHeader* header);

// Audio frames a file holds: none without audio or chunks, else every chunk
// full but the last (u64 arithmetic).
inline uint64_t total_audio_frames(const ZOVAaudioParams& audio, uint64_t chunkCount,
                                   uint64_t lastChunkFrames) {
    if (!audio.hasAudio || chunkCount == 0)
        return 0;
    return (chunkCount - 1) * audio.sampleRate + lastChunkFrames;
}

// Brick cells of a frame of the header's size.
uint64_t header_cell_count(const ZOVAfileHeader& header);

}  // namespace zova
