// Metadata: a file's header as stored, read without opening a decoder.
#include "tools/file_metadata.hpp"

#include <cstdio>
#include <cstring>

#include "container/file_header.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"

namespace zova {

// Reads the start of the file once and checks it in order: open, length, magic word, version.
// outMetadata is written only after every check has passed, so a failed call leaves the caller's
// struct as it was.
ZOVAerror read_file_metadata(const char* path, ZOVAmetadata* outMetadata, bool acceptLegacy) {
    ZOVA_REQUIRE(path);
    ZOVA_REQUIRE(outMetadata);
    ScopedFile file(std::fopen(path, "rb"));
    if (file == nullptr)
        return fail(ZOVA_ERROR_FILE_OPEN, "failed to open file to get metadata");
    // Room for either layout; a current header is the shorter.
    uint8_t bytes[ZOVA_FILE_HEADER_SIZE_LEGACY] = {};
    const size_t got = std::fread(bytes, 1, sizeof(bytes), file.get());
    // A short read is accepted as long as it covers the current header; the longer legacy header
    // gets its own length check once the version is known.
    if (got < ZOVA_FILE_HEADER_SIZE)
        return fail(ZOVA_ERROR_FILE_READ, "failed to file header");
    ZOVAfileHeader header = header_from_bytes(bytes);
    if (header.magic != ZOVA_MAGIC_WORD)
        return fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - mismatched magic word");
    // With acceptLegacy false, a legacy file falls to the version test below and is refused as a
    // mismatch.
    if (acceptLegacy && header.version == ZOVA_VERSION_LEGACY) {
        if (got < ZOVA_FILE_HEADER_SIZE_LEGACY)
            return fail(ZOVA_ERROR_FILE_READ, "failed to file header");
        ZOVAfileHeaderLegacy legacy;
        // Copied rather than cast, since a byte array need not be aligned for the struct.
        std::memcpy(&legacy, bytes, sizeof(legacy));
        header = header_from_legacy(legacy);
    } else if (header.version != ZOVA_VERSION) {
        // Stricter than the decoder: only the version this library writes.
        return fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - mismatched version");
    }

    ZOVAmetadata& m = *outMetadata;
    m.width = header.width;
    m.height = header.height;
    m.depth = header.depth;
    m.framerate = header.framerate;
    m.frameCount = header.frameCount;
    m.duration = header.duration;
    m.audioParams = header.audioParams;
    // The audio length is computed from the chunk count and the frames in the last chunk, not
    // copied from one header field.
    m.audioFrames =
        total_audio_frames(header.audioParams, header.audioChunkCount, header.lastAudioChunkFrames);
    m.encodingParams = header.encodingParams;
    return ZOVA_SUCCESS;
}

}  // namespace zova

extern "C" ZOVAerror zova_file_get_metadata(const char* path, ZOVAmetadata* outMetadata) {
    return zova::read_file_metadata(path, outMetadata, false);
}
