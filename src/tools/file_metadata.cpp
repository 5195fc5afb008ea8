// Metadata: a file's header as stored, read without opening a decoder.
#include <zova/tools.h>

#include <cstdio>

#include "container/file_header.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"

extern "C" ZOVAerror zova_file_get_metadata(const char* path, ZOVAmetadata* outMetadata) {
    ZOVA_REQUIRE(path);
    ZOVA_REQUIRE(outMetadata);
    zova::ScopedFile file(std::fopen(path, "rb"));
    if (file == nullptr)
        return zova::fail(ZOVA_ERROR_FILE_OPEN, "failed to open file to get metadata");
    uint8_t bytes[ZOVA_FILE_HEADER_SIZE];
    if (std::fread(bytes, 1, sizeof(bytes), file.get()) != sizeof(bytes))
        return zova::fail(ZOVA_ERROR_FILE_READ, "failed to file header");
    const ZOVAfileHeader header = zova::header_from_bytes(bytes);
    if (header.magic != ZOVA_MAGIC_WORD)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - mismatched magic word");
    // Stricter than the decoder: only the version this library writes.
    if (header.version != ZOVA_VERSION)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - mismatched version");

    ZOVAmetadata& m = *outMetadata;
    m.width = header.width;
    m.height = header.height;
    m.depth = header.depth;
    m.framerate = header.framerate;
    m.frameCount = header.frameCount;
    m.duration = header.duration;
    m.audioParams = header.audioParams;
    m.audioFrames = zova::total_audio_frames(header.audioParams, header.audioChunkCount,
                                             header.lastAudioChunkFrames);
    m.encodingParams = header.encodingParams;
    return ZOVA_SUCCESS;
}
