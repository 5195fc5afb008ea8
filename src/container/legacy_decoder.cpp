// The version 1.0 decoder's life: the 104-byte header read into the common
// layer shared with the current decoder, the pool, and the queries that are
// the same for both versions.
#include <zova/decoder.h>

#include <cstdlib>
#include <cstring>

#include "container/decoder_open.hpp"
#include "container/decoder_source.hpp"
#include "container/file_header.hpp"
#include "container/legacy_decoder_job.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/task_pool.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace {

// The common layer is the first member of the legacy record.
ZOVAdecoderLegacy* legacy_of(ZOVAdecoderCommon* common) {
    // The cast is valid only while the common layer stays the first member of ZOVAdecoderLegacy,
    // and only for a common layer that is embedded in a legacy record.
    return reinterpret_cast<ZOVAdecoderLegacy*>(common);
}

// Passed as a callback to the common create functions, which know only the common layer. It
// converts the old layout into the shared header and also keeps what only the legacy record has a
// field for.
ZOVAerror read_legacy_header(ZOVAdecoderCommon* common, ZOVAfileHeader* header) {
    uint8_t bytes[ZOVA_FILE_HEADER_SIZE_LEGACY];
    if (zova::source_read(common, sizeof(bytes), bytes) != ZOVA_SUCCESS)
        return zova::fail(ZOVA_ERROR_FILE_READ, "failed to read file header");
    ZOVAfileHeaderLegacy legacy;
    std::memcpy(&legacy, bytes, sizeof(legacy));
    *header = zova::header_from_legacy(legacy);
    // The magic is judged before the version, so a foreign file is reported as such and not as a
    // version mismatch.
    ZOVA_TRY(zova::check_magic(*header));
    ZOVA_TRY(zova::check_legacy_version(legacy.version));
    ZOVA_TRY(zova::check_header_fields(header));
    // The group size used by group_size and legacy_max_groups comes from this copy, so it must be
    // stored before the first frame is decoded.
    legacy_of(common)->encodingParams = legacy.encodingParams;
    return ZOVA_SUCCESS;
}

// The common create call is an argument of this function, so it has already run and filled the
// common layer when the body starts. If it failed, its status is returned and nothing more is
// built.
ZOVAerror finish_create(ZOVAdecoderLegacy* decoder, ZOVAerror commonStatus) {
    ZOVA_TRY(commonStatus);
    const ZOVAdecoderCommon& c = decoder->common;
    // One bit per cell of 8 x 8 x 8 voxels: a 64 x 64 x 32 volume has 8 * 8 * 4 = 256 cells.
    decoder->encodedMapWords = zova::bitmap_words((c.width / 8) * (c.height / 8) * (c.depth / 8));
    // The per-cell arrays are sized by the header's dimensions, which cost a
    // file nothing to claim: they are allocated by the first frame whose
    // record really holds a bitmap that large.
    const ZOVAerror status = zova::create_task_pool(&decoder->threadPool, 0);
    // The common layer is already open here, so the whole record is torn down. The caller is left
    // with a zeroed decoder that owns nothing.
    if (status != ZOVA_SUCCESS) {
        zova_decoder_legacy_destroy(decoder);
        return zova::fail(status, "failed to create decoder thread pool");
    }
    return ZOVA_SUCCESS;
}

}  // namespace

extern "C" {

ZOVAerror zova_decoder_legacy_create_from_file(ZOVAdecoderLegacy* decoder, const char* path) {
    ZOVA_REQUIRE(decoder);
    // Null pointers mean "not allocated yet" to create_scratch and to destroy, so the record must
    // be zeroed before anything can fail.
    std::memset(decoder, 0, sizeof(*decoder));
    return finish_create(decoder,
                         zova::common_create_from_file(&decoder->common, path, read_legacy_header));
}

ZOVAerror zova_decoder_legacy_create_from_mem(ZOVAdecoderLegacy* decoder, uint64_t size,
                                              const uint8_t* data) {
    ZOVA_REQUIRE(decoder);
    std::memset(decoder, 0, sizeof(*decoder));
    return finish_create(
        decoder, zova::common_create_from_mem(&decoder->common, size, data, read_legacy_header));
}

ZOVAerror zova_decoder_legacy_set_thread_count(ZOVAdecoderLegacy* decoder, uint32_t numThreads) {
    ZOVA_REQUIRE(decoder);
    // The status is tested as a truth value, which relies on ZOVA_SUCCESS being zero.
    if (const ZOVAerror status = zova::replace_task_pool(&decoder->threadPool, numThreads))
        return zova::fail(status, "failed to create decoder thread pool");
    return ZOVA_SUCCESS;
}

void zova_decoder_legacy_destroy(ZOVAdecoderLegacy* decoder) {
    // The pool goes first, because its tasks write through the arrays and writers released below.
    zova_thread_pool_destroy(decoder->threadPool);
    // Writers are kept from frame to frame; never-created ones are zeroed.
    if (decoder->groupWriters != nullptr)
        for (uint64_t g = 0; g < zova::legacy_max_groups(*decoder); g++)
            zova_buffer_writer_destroy(&decoder->groupWriters[g]);
    // These arrays were released from their owners by create_scratch and belong to the record.
    // They are still null when no frame got as far as allocating them, which std::free accepts.
    std::free(decoder->groupWriters);
    std::free(decoder->encodedMap);
    std::free(decoder->brickPositions);
    std::free(decoder->brickHandlesByCell);
    std::free(decoder->brickDataByCell);
    zova_decoder_common_destroy(&decoder->common);
    // Zeroing comes last: legacy_max_groups needs the dimensions and the group size for the writer
    // loop above. It also leaves no dangling pointers in the record.
    std::memset(decoder, 0, sizeof(*decoder));
}

// This query and the ones below pass the embedded common layer on, and no field of the legacy
// record itself takes part.
ZOVAerror zova_decoder_legacy_get_frame_dependencies(ZOVAdecoderLegacy* decoder, uint64_t frameIdx,
                                                     uint64_t* outCount, uint64_t* outIndices,
                                                     uint8_t recursive) {
    ZOVA_REQUIRE(decoder);
    return zova_decoder_common_get_frame_dependencies(&decoder->common, frameIdx, outCount,
                                                      outIndices, recursive);
}

int64_t zova_decoder_legacy_get_prev_i_frame_idx(ZOVAdecoderLegacy* decoder, uint64_t frameIdx) {
    return zova_decoder_common_get_prev_i_frame_idx(&decoder->common, frameIdx);
}

int64_t zova_decoder_legacy_get_next_i_frame_idx(ZOVAdecoderLegacy* decoder, uint64_t frameIdx) {
    return zova_decoder_common_get_next_i_frame_idx(&decoder->common, frameIdx);
}

uint64_t zova_decoder_legacy_audio_frames(ZOVAdecoderLegacy* decoder) {
    return zova_decoder_common_audio_frames(&decoder->common);
}

ZOVAerror zova_decoder_legacy_decode_audio(ZOVAdecoderLegacy* decoder, ZOVAaudio* outAudio,
                                           uint64_t startFrame, uint64_t numFrames,
                                           ZOVAaudioFormat format) {
    ZOVA_REQUIRE(decoder);
    return zova_decoder_common_decode_audio(&decoder->common, outAudio, startFrame, numFrames,
                                            format);
}

void zova_decoder_legacy_free_audio(ZOVAdecoderLegacy* decoder, ZOVAaudio* audio) {
    zova_decoder_common_free_audio(&decoder->common, audio);
}

}  // extern "C"
