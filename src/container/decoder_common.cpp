// The decoder's common layer: source, header, tables and frame records.
#include <zova/decoder.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "container/decoder_open.hpp"
#include "container/decoder_source.hpp"
#include "container/file_header.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"

namespace zova {

ZOVAerror source_seek(ZOVAdecoderCommon* common, uint64_t pos) {
    if (!common->isFile)
        return zova_buffer_reader_seek(&common->source.mem, pos);
    // off_t is signed, so a position above INT64_MAX is refused before the cast could make it
    // negative.
    if (pos > static_cast<uint64_t>(INT64_MAX) ||
        fseeko(common->source.file.file, static_cast<off_t>(pos), SEEK_SET) != 0)
        return fail(ZOVA_ERROR_FILE_READ, "failed to seek in file");
    return ZOVA_SUCCESS;
}

ZOVAerror source_read(ZOVAdecoderCommon* common, uint64_t size, void* dst) {
    if (!common->isFile)
        return zova_buffer_reader_read(&common->source.mem, size, dst);
    // A short read at the end of the file counts as a failure too, so success means that all size
    // bytes were delivered.
    if (std::fread(dst, 1, size, common->source.file.file) != size)
        return fail(ZOVA_ERROR_FILE_READ, "failed to read from file");
    return ZOVA_SUCCESS;
}

// For a file this leaves the position at the end, so a caller must seek before its next read. The
// callers here do so through read_table, load_record and the chunk loop of decode_audio.
ZOVAerror source_size(ZOVAdecoderCommon* common, uint64_t* size) {
    if (!common->isFile) {
        *size = common->source.mem.len;
        return ZOVA_SUCCESS;
    }
    FILE* file = common->source.file.file;
    if (fseeko(file, 0, SEEK_END) != 0)
        return fail(ZOVA_ERROR_FILE_READ, "failed to seek to end of file");
    const off_t end = ftello(file);
    if (end < 0)
        return fail(ZOVA_ERROR_FILE_READ, "failed to get file size");
    *size = static_cast<uint64_t>(end);
    return ZOVA_SUCCESS;
}

}  // namespace zova

namespace {

// Reads one table of `count` u64 entries at `offset` into a new block.
ZOVAerror read_table(ZOVAdecoderCommon* common, uint64_t sourceSize, uint64_t offset,
                     uint64_t count, uint64_t** table, const char* allocMessage,
                     const char* readMessage) {
    // A table cannot be larger than the file that holds it.
    if (count > sourceSize / 8)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid ZOVA file - table is larger than the file");
    *table = zova::allocate_array<uint64_t>(count).release();
    if (*table == nullptr)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, allocMessage);
    // The limit on count above also keeps 8 * count from overflowing. The table is already stored
    // in the record at this point, so a failed read leaves it for zova_decoder_common_destroy to
    // free. Entries are taken in the host's byte order.
    if (zova::source_seek(common, offset) != ZOVA_SUCCESS ||
        zova::source_read(common, 8 * count, *table) != ZOVA_SUCCESS)
        return zova::fail(ZOVA_ERROR_FILE_READ, readMessage);
    return ZOVA_SUCCESS;
}

// The header has to be read first: it is expected at the position where the source was opened, and
// source_size moves that position for files.
ZOVAerror read_header_and_tables(ZOVAdecoderCommon* common, zova::HeaderReader readHeader) {
    ZOVAfileHeader header;
    ZOVA_TRY(readHeader(common, &header));

    common->width = header.width;
    common->height = header.height;
    common->depth = header.depth;
    common->framerate = header.framerate;
    common->frameCount = header.frameCount;
    common->duration = header.duration;
    common->encodingParams = header.encodingParams;
    common->audioParams = header.audioParams;
    common->audioChunkCount = header.audioChunkCount;
    common->lastAudioChunkFrames = header.lastAudioChunkFrames;

    uint64_t size = 0;
    // The size is measured once and bounds both tables, so a damaged count cannot cause an
    // allocation larger than the source itself.
    ZOVA_TRY(zova::source_size(common, &size));
    ZOVA_TRY(read_table(common, size, header.frameTableOffset, header.frameCount,
                        &common->frameTable, "failed to allocate frame table",
                        "failed to read in frame tables into the decoder"));
    // Without audio chunks the table pointer keeps the null of the zeroed record, which free
    // accepts on destruction.
    if (header.audioChunkCount > 0)
        ZOVA_TRY(read_table(common, size, header.audioChunkTableOffset, header.audioChunkCount,
                            &common->audioChunkTable, "failed to allocate audio chunk table",
                            "failed to read in audio chunk tables into the decoder"));
    return ZOVA_SUCCESS;
}

// Shared last step of both ways to open a decoder. On failure the half-filled record is released
// and zeroed here, so the caller has nothing to clean up.
ZOVAerror finish_create(ZOVAdecoderCommon* common, zova::HeaderReader readHeader) {
    const ZOVAerror status = read_header_and_tables(common, readHeader);
    if (status != ZOVA_SUCCESS)
        zova_decoder_common_destroy(common);
    return status;
}

// Start and length of frame `frameIdx`'s record. It runs to the next record,
// or for the last frame to the tables (file) or the end of the block (memory).
ZOVAerror record_range(ZOVAdecoderCommon* common, uint64_t frameIdx, uint64_t* offset,
                       uint64_t* length) {
    // The caller must have checked frameIdx against frameCount, as the table is indexed directly.
    // The entries also carry the frame type in their upper bits, hence the mask.
    uint64_t size = 0;
    ZOVA_TRY(zova::source_size(common, &size));
    *offset = common->frameTable[frameIdx] & ZOVA_FRAME_OFFSET_MASK;
    // With no next record to mark the end, a 10000-byte file of 10 frames gives 10000 - 80 = 9920,
    // while a memory block of that size gives 10000. The file case yields 0 rather than wrapping
    // when the size is too small, and the check below then refuses offsets above 0.
    uint64_t end = size;
    if (frameIdx + 1 < common->frameCount)
        end = common->frameTable[frameIdx + 1] & ZOVA_FRAME_OFFSET_MASK;
    else if (common->isFile)
        end =
            size >= 8 * uint64_t{common->frameCount} ? size - 8 * uint64_t{common->frameCount} : 0;
    // Table entries come from the file and need not be in ascending order. Offsets of 500 and then
    // 300 would make the length wrap to a huge number, so they are refused before the subtraction.
    if (*offset > size || end > size || end < *offset)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid ZOVA file - frame record lies outside the file");
    *length = end - *offset;
    return ZOVA_SUCCESS;
}

// Loads a record of a file source into the scratch buffer.
ZOVAerror load_record(ZOVAdecoderCommon* common, uint64_t offset, uint64_t length,
                      const uint8_t** record) {
    auto& src = common->source.file;
    if (length > src.scratchCap) {
        uint64_t cap = src.scratchCap;
        // Doubling keeps reallocations rare: from 1024, a record of 3000 bytes leads to a capacity
        // of 4096. The capacity must not start at 0, or this loop would never end.
        while (cap < length)
            cap *= 2;
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // allocated, and src.scratch must go on owning it.
        auto* grown = static_cast<uint8_t*>(std::realloc(src.scratch, cap));
        if (grown == nullptr)
            return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY,
                              "failed to realloc decoder file scratch buf");
        src.scratch = grown;
        src.scratchCap = cap;
    }
    // The seek is needed because record_range has just moved the file position to the end while
    // measuring the size.
    ZOVA_TRY(zova::source_seek(common, offset));
    ZOVA_TRY(zova::source_read(common, length, src.scratch));
    *record = src.scratch;
    return ZOVA_SUCCESS;
}

}  // namespace

namespace zova {

// Reads from the current position, so it must run straight after opening. The magic word is
// checked before the version and the version before the other fields, so the first mismatch
// decides which error is reported.
ZOVAerror read_current_header(ZOVAdecoderCommon* common, ZOVAfileHeader* header) {
    uint8_t bytes[ZOVA_FILE_HEADER_SIZE];
    if (source_read(common, sizeof(bytes), bytes) != ZOVA_SUCCESS)
        return fail(ZOVA_ERROR_FILE_READ, "failed to read file header");
    *header = header_from_bytes(bytes);
    ZOVA_TRY(check_magic(*header));
    ZOVA_TRY(check_current_version(*header));
    return check_header_fields(header);
}

ZOVAerror common_create_from_file(ZOVAdecoderCommon* common, const char* path,
                                  HeaderReader readHeader) {
    ZOVA_REQUIRE(common);
    ZOVA_REQUIRE(path);
    // Set before anything can fail, because zova_decoder_common_destroy uses it to decide whether
    // there is a file and a scratch buffer to release.
    common->isFile = 1;
    common->source.file.file = std::fopen(path, "rb");
    if (common->source.file.file == nullptr)
        return zova::fail(ZOVA_ERROR_FILE_OPEN, "failed to open input file for decoding");
    // This is the non-zero starting capacity that the doubling in load_record depends on.
    common->source.file.scratchCap = 1024;
    common->source.file.scratch = static_cast<uint8_t*>(std::malloc(1024));
    if (common->source.file.scratch == nullptr) {
        // Closes the file that was just opened. The null scratch pointer is harmless to free.
        zova_decoder_common_destroy(common);
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY,
                          "failed to allocate decoder file scratch buffer");
    }
    return finish_create(common, readHeader);
}

ZOVAerror common_create_from_mem(ZOVAdecoderCommon* common, uint64_t size, const uint8_t* data,
                                 HeaderReader readHeader) {
    ZOVA_REQUIRE(common);
    // A null pointer is accepted for an empty block only.
    if (size != 0)
        ZOVA_REQUIRE(data);
    // Marks the source as memory, for which destroy closes and frees nothing, so the block remains
    // the caller's to release.
    common->isFile = 0;
    zova_buffer_reader_create(&common->source.mem, data, size);
    return finish_create(common, readHeader);
}

}  // namespace zova

extern "C" {

ZOVAerror zova_decoder_common_create_from_file(ZOVAdecoderCommon* common, const char* path) {
    return zova::common_create_from_file(common, path, zova::read_current_header);
}

ZOVAerror zova_decoder_common_create_from_mem(ZOVAdecoderCommon* common, uint64_t size,
                                              const uint8_t* data) {
    return zova::common_create_from_mem(common, size, data, zova::read_current_header);
}

// Also used on records that were only partly opened, so it relies on the record having been zeroed
// before creation: members not yet set are null.
void zova_decoder_common_destroy(ZOVAdecoderCommon* common) {
    std::free(common->frameTable);
    std::free(common->audioChunkTable);
    if (common->isFile) {
        if (common->source.file.file != nullptr)
            std::fclose(common->source.file.file);
        std::free(common->source.file.scratch);
    }
    // Zeroing clears the freed pointers and isFile, so a second call has nothing left to release.
    std::memset(common, 0, sizeof(*common));
}

// Finds the frame's record, checks its type and splits it into the brick count and the encoded
// bytes. outEncoded is borrowed: for a file it points into the scratch buffer and holds only until
// the next call on this decoder, for memory it points into the source block.
ZOVAerror zova_decoder_common_prepare_decode(ZOVAdecoderCommon* common, uint64_t frameIdx,
                                             uint64_t numDependencies,
                                             const ZOVAframeRef* dependencies,
                                             uint64_t* outEncodedLen, const uint8_t** outEncoded,
                                             uint32_t* outNumBricks, ZOVAframe** outLastFrame) {
    ZOVA_REQUIRE(common);
    if (numDependencies != 0)
        ZOVA_REQUIRE(dependencies);
    ZOVA_REQUIRE(outEncodedLen);
    ZOVA_REQUIRE(outEncoded);
    ZOVA_REQUIRE(outNumBricks);
    ZOVA_REQUIRE(outLastFrame);
    *outLastFrame = nullptr;
    if (frameIdx >= common->frameCount)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "frame index is past the last frame");
    uint64_t offset = 0, length = 0;
    ZOVA_TRY(record_range(common, frameIdx, &offset, &length));
    const uint8_t* record = nullptr;
    if (common->isFile) {
        ZOVA_TRY(load_record(common, offset, length, &record));
    } else {
        // A memory source needs no copy, so the record is used where it lies.
        ZOVA_TRY(zova_buffer_reader_seek(&common->source.mem, offset));
        record = common->source.mem.buf + offset;
    }

    // The type sits in the bits of the table entry above the offset. An intra frame needs no other
    // frame, so for it outLastFrame stays null.
    const uint64_t type = common->frameTable[frameIdx] >> ZOVA_FRAME_TYPE_SHIFT;
    if (type != ZOVA_FRAME_TYPE_INTRA) {
        if (type != ZOVA_FRAME_TYPE_PREDICTIVE)
            return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                              "invalid ZOVA file - unknown frame encoding type");
        // Frame 0 has no predecessor, and frameIdx - 1 would wrap around in the search below.
        if (frameIdx == 0)
            return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                              "invalid ZOVA file - first frame cannot be a p-frame");
        // Only the directly preceding frame is looked for, and the order of the dependencies does
        // not matter. An entry with the right index but a null frame does not end the search and
        // counts as missing.
        for (uint64_t i = 0; i < numDependencies && *outLastFrame == nullptr; i++)
            if (dependencies[i].frameIdx == frameIdx - 1)
                *outLastFrame = dependencies[i].frame;
        if (*outLastFrame == nullptr)
            return zova::fail(ZOVA_ERROR_RUNTIME,
                              "neccesary dependencies were not supplied for decoding frame");
    }
    // Without this, the copy below could read past the record and length - 4 would wrap.
    if (length < 4)
        return zova::fail(ZOVA_ERROR_FILE_READ,
                          "invalid ZOVA file - not large enough to contain per-frame metadata");
    // Copied rather than read through a cast pointer, since a record may start at an address not
    // aligned for a uint32_t.
    std::memcpy(outNumBricks, record, 4);
    *outEncoded = record + 4;
    *outEncodedLen = length - 4;
    return ZOVA_SUCCESS;
}

}  // extern "C"
