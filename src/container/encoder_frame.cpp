// Encoding one frame: bricks coded in parallel jobs with in-loop
// reconstruction, then the payload range coded and appended to the file.
#include <zova/codec.h>
#include <zova/encoder.h>
#include <zova/range_coder.h>

#include <cstdio>
#include <cstring>

#include "container/encoder_internal.hpp"
#include "core/log.hpp"
#include "core/work_split.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace zova {

void encoder_job(void* item) {
    const auto& job = *static_cast<ZOVAencoderJob*>(item);
    const ZOVAencodingParams& params = job.encoder->encodingParams;
    ZOVAbufferWriter* writer = job.writer;
    ZOVAerror status = zova_buffer_writer_create(writer, 0);
    const char* message = "error encoding brick";
    for (uint32_t k = 0; k < job.numBricks && status == ZOVA_SUCCESS; k++) {
        const EncoderBrick& b = job.bricks[k];
        const uint64_t start = writer->writePos;
        uint8_t isIntra = 1;
        if (job.isPredictive)
            status = zova_brick_encode_predictive(
                b.brick, b.bx, b.by, b.bz, writer, &job.encoder->lastFrame, params.motionVectors,
                params.vqMaxCentroids, params.vqRangeCutoff, &isIntra);
        else
            status = zova_brick_encode_intra(b.brick, writer, params.vqMaxCentroids,
                                             params.vqRangeCutoff);
        if (status != ZOVA_SUCCESS)
            break;

        // Decode it straight back: the next frame predicts from what a decoder will see.
        ZOVAbufferReader reader;
        status = zova_buffer_reader_create(&reader, writer->buf + start, writer->len - start);
        if (status != ZOVA_SUCCESS) {
            message = "error creating reader for decoded brick";
            break;
        }
        ZOVAbrick* target = &job.reconFrame->bricks[job.firstBrick + k];
        status = isIntra ? zova_brick_decode_intra(&reader, target)
                         : zova_brick_decode_predictive(&reader, target, b.bx, b.by, b.bz,
                                                        &job.encoder->lastFrame);
        if (status != ZOVA_SUCCESS) {
            message = "error decoding brick";
            break;
        }
        const uint64_t length = writer->writePos - start;
        job.handles[k] = static_cast<uint16_t>(length | (isIntra ? ZOVA_BRICK_HANDLE_INTRA : 0));
    }
    if (status != ZOVA_SUCCESS) {
        zova_buffer_writer_destroy(writer);
        writer->buf = nullptr;
        log_error(message);
    }
    *job.status = status;
}

}  // namespace zova

namespace {

// Releases the per-frame pieces of an encode that did not complete.
struct FrameScratch {
    ZOVAframe recon{};
    zova::EncoderJobSlot* slots = nullptr;
    uint32_t jobs = 0;
    bool keepRecon = false;
    ~FrameScratch() {
        for (uint32_t t = 0; t < jobs; t++)
            zova_buffer_writer_destroy(&slots[t].writer);
        if (!keepRecon)
            zova_frame_destroy(&recon);
    }
};

ZOVAerror append_frame_record(ZOVAencoder* encoder, uint32_t numBricks, bool predictive) {
    FILE* file = encoder->outFile;
    const long pos = std::ftell(file);
    if (pos < 0)
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "error getting file write position");
    const uint64_t type = predictive ? ZOVA_FRAME_TYPE_PREDICTIVE : ZOVA_FRAME_TYPE_INTRA;
    ZOVA_TRY(zova_dyn_array_uint64_push(
        &encoder->frameTable, static_cast<uint64_t>(pos) | type << ZOVA_FRAME_TYPE_SHIFT));
    if (std::fwrite(&numBricks, 4, 1, file) != 1)
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "failed to write brick count to file");
    const ZOVAbufferWriter& stream = encoder->compressedFrame;
    if (std::fwrite(stream.buf, 1, stream.len, file) != stream.len)
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "failed to write compressed frame to file");
    return ZOVA_SUCCESS;
}

}  // namespace

extern "C" ZOVAerror zova_encoder_encode_frame(ZOVAencoder* encoder, const ZOVAframe* frame) {
    // The map walk below trusts the frame to have the encoder's size.
    if (uint64_t{frame->width} * 8 != encoder->width ||
        uint64_t{frame->height} * 8 != encoder->height ||
        uint64_t{frame->depth} * 8 != encoder->depth)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                          "frame dimensions do not match the encoder's dimensions");

    const uint32_t numBricks = zova_frame_get_num_bricks(frame);
    FrameScratch scratch;
    if (const ZOVAerror status = zova_frame_create_preallocated(
            &scratch.recon, frame->width, frame->height, frame->depth, numBricks, 0))
        return zova::fail(status, "failed to create frame to decode into");
    const uint32_t gop = encoder->encodingParams.gopSize;
    // A GOP size of 0 makes every frame after the first a P-frame.
    const bool predictive = gop != 0 ? encoder->frameCount % gop != 0 : encoder->frameCount != 0;

    zova_buffer_writer_reset(&encoder->brickList);
    ZOVA_TRY(zova_buffer_writer_reserve(&encoder->brickList,
                                        uint64_t{numBricks} * sizeof(zova::EncoderBrick)));
    auto* bricks = reinterpret_cast<zova::EncoderBrick*>(encoder->brickList.buf);
    zova::build_bitmap(*frame, encoder->encodedMap,
                       [&](uint32_t j, uint32_t slot, uint32_t bx, uint32_t by, uint32_t bz) {
                           bricks[j] = {&frame->bricks[slot], bx, by, bz};
                       });
    zova::map_from_bitmap(scratch.recon, encoder->encodedMap,
                          [](uint32_t, uint32_t, uint32_t, uint32_t) {});

    const zova::WorkSplit split(numBricks);
    zova_buffer_writer_reset(&encoder->brickWriters);
    zova_buffer_writer_reset(&encoder->brickHandles);
    ZOVA_TRY(zova_buffer_writer_reserve(&encoder->brickWriters,
                                        uint64_t{split.jobs} * sizeof(zova::EncoderJobSlot)));
    ZOVA_TRY(zova_buffer_writer_reserve(&encoder->brickHandles, 2 * uint64_t{numBricks}));
    scratch.slots = reinterpret_cast<zova::EncoderJobSlot*>(encoder->brickWriters.buf);
    std::memset(scratch.slots, 0, uint64_t{split.jobs} * sizeof(zova::EncoderJobSlot));
    scratch.jobs = split.jobs;
    auto* handles = reinterpret_cast<uint16_t*>(encoder->brickHandles.buf);

    for (uint32_t t = 0; t < split.jobs; t++) {
        const uint32_t first = split.first(t);
        const ZOVAencoderJob job{encoder,
                                 frame,
                                 predictive,
                                 split.count(t),
                                 first,
                                 &bricks[first],
                                 &scratch.slots[t].writer,
                                 &handles[first],
                                 &scratch.recon,
                                 &scratch.slots[t].status};
        if (const ZOVAerror status = zova_thread_pool_add_work(encoder->threadPool, &job)) {
            zova_thread_pool_wait(encoder->threadPool);
            return zova::fail(status, "failed to add work to thread pool");
        }
    }
    if (const ZOVAerror status = zova_thread_pool_wait(encoder->threadPool))
        return zova::fail(status, "failed to wait on thread pool");
    for (uint32_t t = 0; t < split.jobs; t++)
        ZOVA_TRY(scratch.slots[t].status);

    const uint32_t segments = split.jobs + 2;
    zova_buffer_writer_reset(&encoder->segmentPtrs);
    zova_buffer_writer_reset(&encoder->segmentLens);
    ZOVA_TRY(zova_buffer_writer_reserve(&encoder->segmentPtrs, segments * sizeof(uint8_t*)));
    ZOVA_TRY(zova_buffer_writer_reserve(&encoder->segmentLens, segments * sizeof(uint64_t)));
    auto* ptrs = reinterpret_cast<const uint8_t**>(encoder->segmentPtrs.buf);
    auto* lens = reinterpret_cast<uint64_t*>(encoder->segmentLens.buf);
    ptrs[0] = reinterpret_cast<const uint8_t*>(encoder->encodedMap);
    lens[0] = 4 * encoder->encodedMapWords;
    ptrs[1] = encoder->brickHandles.buf;
    lens[1] = 2 * uint64_t{numBricks};
    for (uint32_t t = 0; t < split.jobs; t++) {
        ptrs[2 + t] = scratch.slots[t].writer.buf;
        lens[2 + t] = scratch.slots[t].writer.len;
    }
    zova_buffer_writer_reset(&encoder->compressedFrame);
    ZOVA_TRY(zova_rc_encode_multi(segments, lens, ptrs, &encoder->compressedFrame));

    zova_mutex_lock(&encoder->outFileMutex);
    const ZOVAerror written = append_frame_record(encoder, numBricks, predictive);
    zova_mutex_unlock(&encoder->outFileMutex);
    ZOVA_TRY(written);

    if (encoder->frameCount > 0)
        zova_frame_destroy(&encoder->lastFrame);
    encoder->lastFrame = scratch.recon;
    scratch.keepRecon = true;
    encoder->frameCount++;
    return ZOVA_SUCCESS;
}
