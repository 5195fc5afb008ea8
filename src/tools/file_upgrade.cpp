// Upgrade: a version 1.0 file rewritten as the current version without
// coding any brick again. The legacy decoder leaves each brick's current
// encoding and handle per map cell; only the brick order, the handles and
// the range coding of each frame record change.
#include <zova/range_coder.h>
#include <zova/tools.h>

#include <cstring>

#include "container/encoder_internal.hpp"
#include "container/file_header.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
#include "frame/map_walk.hpp"
#include "tools/frame_stream.hpp"
#include "tools/tool_encoder.hpp"

namespace {

// The current payload of the frame the legacy decoder decoded last: its
// bitmap, then the handles and encodings of the occupied cells in map order.
ZOVAerror build_payload(const ZOVAdecoderLegacy& dec, const ZOVAframe& frame,
                        ZOVAbufferWriter* payload) {
    const uint32_t numBricks = zova_frame_get_num_bricks(&frame);
    zova_buffer_writer_reset(payload);
    ZOVA_TRY(zova_buffer_writer_write(payload, 4 * dec.encodedMapWords, dec.encodedMap));
    const uint64_t handlesAt = payload->writePos;
    ZOVA_TRY(zova_buffer_writer_reserve(payload, 2 * uint64_t{numBricks}));
    uint32_t j = 0;
    ZOVAerror status = ZOVA_SUCCESS;
    zova::for_each_cell(
        frame.width, frame.height, frame.depth, [&](uint32_t, uint32_t, uint32_t, uint32_t cell) {
            if (status != ZOVA_SUCCESS || !(dec.encodedMap[cell / 32] >> (cell % 32) & 1u))
                return;
            const uint16_t handle = dec.brickHandlesByCell[cell];
            std::memcpy(payload->buf + handlesAt + 2 * uint64_t{j++}, &handle, 2);
            status = zova_buffer_writer_write(payload, handle & ZOVA_BRICK_HANDLE_LENGTH_MASK,
                                              dec.brickDataByCell[cell]);
        });
    return status;
}

ZOVAerror upgrade(const char* path, const char* outPath, zova::ToolProgress& progress) {
    ZOVA_REQUIRE(path);
    ZOVA_REQUIRE(outPath);
    zova::Reader reader;
    ZOVA_TRY(reader.open_file(path));
    // A current file has nothing to upgrade: refused as the legacy decoder refuses it.
    if (!reader.is_legacy())
        return zova::check_legacy_version(reader.info().version);
    const ZOVAreaderInfo& in = reader.info();
    progress.set_total(in.frameCount);
    zova::ToolEncoder encoder;
    ZOVA_TRY(encoder.create(in.width, in.height, in.depth, in.framerate, in.encodingParams,
                            in.audioParams, outPath));
    zova::ScopedWriter payload;
    ZOVA_TRY(zova_buffer_writer_create(&payload.w, 0));
    const ZOVAdecoderLegacy& dec = *reader.legacy();
    ZOVAencoder* enc = encoder.get();
    ZOVA_TRY(zova::stream_frames(reader, 0, in.frameCount, progress, [&](const ZOVAframe& frame) {
        ZOVA_TRY(build_payload(dec, frame, &payload.w));
        zova_buffer_writer_reset(&enc->compressedFrame);
        ZOVA_TRY(zova_rc_encode(payload.w.len, payload.w.buf, &enc->compressedFrame));
        return zova::append_coded_frame(enc, zova_frame_get_num_bricks(&frame),
                                        dec.lastFrameType == ZOVA_FRAME_TYPE_PREDICTIVE);
    }));
    if (in.audioParams.hasAudio)
        ZOVA_TRY(zova::carry_audio(reader, enc, 0, in.audioFrames));
    return encoder.finish();
}

}  // namespace

extern "C" {

ZOVAerror zova_file_upgrade_progress(const char* path, const char* outPath,
                                     ZOVAprogressCallback callback, void* userData) {
    zova::ToolProgress progress(callback, userData);
    return upgrade(path, outPath, progress);
}

ZOVAerror zova_file_upgrade(const char* path, const char* outPath) {
    return zova_file_upgrade_progress(path, outPath, nullptr, nullptr);
}

}  // extern "C"
