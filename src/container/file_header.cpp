/*
 * Converts file headers between their raw bytes and structs, and rejects those whose fields a
 * reader could not use. The structs are copied byte for byte, so the compile-time layout checks
 * are what make the conversions valid. Reading the bytes validates nothing; magic word, version
 * and field values each have their own check, which the caller runs on the result. A legacy header
 * is first turned into the current struct, so that one field check can serve both layouts. Failed
 * checks log a message and return a status, while the field check also repairs a wrong duration.
 */
#include "container/file_header.hpp"

#include <zova/frame.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/log.hpp"
#include "frame/map_walk.hpp"

namespace {

// The header records are the file layout itself on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "file I/O assumes a little-endian host");
// These sizes and offsets are the file format: reordering, adding or resizing a field would shift
// what existing files store, so such an edit must fail to compile. Audio parameters at 32 with 12
// bytes end at 44, yet the chunk count starts at 48, so the four bytes between belong to the
// layout too.
static_assert(sizeof(ZOVAaudioParams) == 12);
static_assert(sizeof(ZOVAencodingParams) == 16);
static_assert(sizeof(ZOVAfileHeader) == ZOVA_FILE_HEADER_SIZE);
static_assert(offsetof(ZOVAfileHeader, framerate) == 20);
static_assert(offsetof(ZOVAfileHeader, duration) == 28);
static_assert(offsetof(ZOVAfileHeader, audioParams) == 32);
static_assert(offsetof(ZOVAfileHeader, audioChunkCount) == 48);
static_assert(offsetof(ZOVAfileHeader, lastAudioChunkFrames) == 56);
static_assert(offsetof(ZOVAfileHeader, encodingParams) == 64);
static_assert(offsetof(ZOVAfileHeader, frameTableOffset) == 80);
static_assert(offsetof(ZOVAfileHeader, audioChunkTableOffset) == 88);
static_assert(offsetof(ZOVAaudioParams, sampleRate) == 4);
static_assert(offsetof(ZOVAaudioParams, bytesPerSample) == 8);
static_assert(offsetof(ZOVAencodingParams, vqMaxCentroids) == 12);
// The legacy encoding parameters are 4 bytes longer, which moves both table offsets 8 bytes
// further on, from 80 and 88 to 88 and 96.
static_assert(sizeof(ZOVAencodingParamsLegacy) == 20);
static_assert(offsetof(ZOVAencodingParamsLegacy, vqMaxCentroids) == 16);
static_assert(sizeof(ZOVAfileHeaderLegacy) == ZOVA_FILE_HEADER_SIZE_LEGACY);
static_assert(offsetof(ZOVAfileHeaderLegacy, audioParams) == 32);
static_assert(offsetof(ZOVAfileHeaderLegacy, audioChunkCount) == 48);
static_assert(offsetof(ZOVAfileHeaderLegacy, encodingParams) == 64);
static_assert(offsetof(ZOVAfileHeaderLegacy, frameTableOffset) == 88);
static_assert(offsetof(ZOVAfileHeaderLegacy, audioChunkTableOffset) == 96);

}  // namespace

namespace zova {

void header_to_bytes(const ZOVAfileHeader& header, uint8_t out[ZOVA_FILE_HEADER_SIZE]) {
    std::memcpy(out, &header, ZOVA_FILE_HEADER_SIZE);
}

// Copying with memcpy lets the input have any alignment.
ZOVAfileHeader header_from_bytes(const uint8_t in[ZOVA_FILE_HEADER_SIZE]) {
    ZOVAfileHeader header;
    std::memcpy(&header, in, ZOVA_FILE_HEADER_SIZE);
    return header;
}

Version unpack_version(uint32_t version) {
    // Shifts bind tighter than the mask, so each part is one byte, highest first: 0x01010003 gives
    // 1, 1, 0, 3.
    return {version >> 24, version >> 16 & 0xFF, version >> 8 & 0xFF, version & 0xFF};
}

ZOVAerror check_magic(const ZOVAfileHeader& header) {
    if (header.magic != ZOVA_MAGIC_WORD)
        return fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - mismatched magic word");
    return ZOVA_SUCCESS;
}

ZOVAerror check_current_version(const ZOVAfileHeader& header) {
    const Version v = unpack_version(header.version);
    if (v.major != 1 || v.minor != 1 || v.patch != 0) {
        log_errorf("invalid ZOVA file - mismatched version! expected 1.1.0.x but got %d.%d.%d.%d",
                   static_cast<int>(v.major), static_cast<int>(v.minor), static_cast<int>(v.patch),
                   static_cast<int>(v.build));
        return ZOVA_ERROR_INVALID_INPUT;
    }
    return ZOVA_SUCCESS;
}

ZOVAerror check_legacy_version(uint32_t version) {
    // The whole word is compared, build included; it is unpacked only for the message.
    if (version != ZOVA_VERSION_LEGACY) {
        const Version v = unpack_version(version);
        log_errorf("invalid ZOVA file - mismatched version! expected 1.0.0.0 but got %d.%d.%d.%d",
                   static_cast<int>(v.major), static_cast<int>(v.minor), static_cast<int>(v.patch),
                   static_cast<int>(v.build));
        return ZOVA_ERROR_INVALID_INPUT;
    }
    return ZOVA_SUCCESS;
}

ZOVAfileHeader header_from_legacy(const ZOVAfileHeaderLegacy& legacy) {
    ZOVAfileHeader h{};
    h.magic = legacy.magic;
    // The version is carried over unchanged, so the converted header still reports the legacy
    // version and would fail check_current_version.
    h.version = legacy.version;
    h.width = legacy.width;
    h.height = legacy.height;
    h.depth = legacy.depth;
    h.framerate = legacy.framerate;
    h.frameCount = legacy.frameCount;
    h.duration = legacy.duration;
    h.audioParams = legacy.audioParams;
    h.audioChunkCount = legacy.audioChunkCount;
    h.lastAudioChunkFrames = legacy.lastAudioChunkFrames;
    // Copied one by one because the two parameter structs differ in layout: vqMaxCentroids sits at
    // byte 16 in the legacy one and at 12 here.
    h.encodingParams.gopSize = legacy.encodingParams.gopSize;
    h.encodingParams.motionVectors = legacy.encodingParams.motionVectors;
    h.encodingParams.vqRangeCutoff = legacy.encodingParams.vqRangeCutoff;
    h.encodingParams.vqMaxCentroids = legacy.encodingParams.vqMaxCentroids;
    h.frameTableOffset = legacy.frameTableOffset;
    h.audioChunkTableOffset = legacy.audioChunkTableOffset;
    return h;
}

uint64_t header_cell_count(const ZOVAfileHeader& header) {
    return cell_count(header.width / ZOVA_BRICK_SIZE, header.height / ZOVA_BRICK_SIZE,
                      header.depth / ZOVA_BRICK_SIZE);
}

ZOVAerror check_header_fields(ZOVAfileHeader* header) {
    if (header->width == 0 || header->height == 0 || header->depth == 0)
        return fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - dimensions must be positive");
    // Must come before the cell count, whose integer division would silently round down: a width
    // of 20 would count as 2 bricks.
    if (header->width % ZOVA_BRICK_SIZE != 0 || header->height % ZOVA_BRICK_SIZE != 0 ||
        header->depth % ZOVA_BRICK_SIZE != 0)
        return fail(ZOVA_ERROR_INVALID_INPUT,
                    "invalid ZOVA file - dimensions must be a multiple of ZOVA_BRICK_SIZE");
    // Frames index their map with 32-bit arithmetic.
    if (header_cell_count(*header) >= kMaxCells)
        return fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - dimensions too large");
    // Negated so that a NaN frame rate is refused as well; this also keeps the division below away
    // from zero.
    if (!(header->framerate > 0.0f))
        return fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - framerate must be positive");
    if (header->frameCount == 0)
        return fail(ZOVA_ERROR_INVALID_INPUT, "invalid ZOVA file - framecount must be positive");

    if (header->encodingParams.gopSize == 0)
        log_warning("invalid GOP size - not neccesary for decoding, but indicates corrupt data");
    // Frame count and rate take precedence over the stored duration. With 300 frames at 30 per
    // second, 10 seconds are expected: a stored 10.05 is left alone, a stored 10.5 becomes 10.
    const float expected = static_cast<float>(header->frameCount) / header->framerate;
    if (std::fabs(header->duration - expected) > 0.1f) {
        log_warning(
            "duration did not match framerate and frameCount - potentially invalid ZOVA "
            "file");
        header->duration = expected;
    }
    return ZOVA_SUCCESS;
}

}  // namespace zova
