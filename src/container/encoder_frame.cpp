// Encoding one frame: bricks coded in parallel jobs with in-loop
// reconstruction, then the payload range coded and appended to the file.
#include <zova/codec.h>
#include <zova/encoder.h>

#include <cstdio>
#include <utility>

#include "codec/intra_encode.hpp"
#include "codec/occupancy_mask.hpp"
#include "codec/predictive_encode.hpp"
#include "container/encoder_internal.hpp"
#include "container/frame_payload.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "frame/map_walk.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace {

// Codes each brick intra (I-frame) or predictive against the last
// reconstruction (P-frame), and builds at once the brick a decoder will
// decode from those bytes into the new reconstruction: the next frame
// predicts from what a decoder will see.
class VideoBrickEncoder final : public zova::BrickEncoder {
  public:
    // `lastMasks` holds the occupancy of each brick of the last
    // reconstruction; `reconMasks` receives that of each new brick. Both are
    // null when the encoder does not search motion.
    VideoBrickEncoder(const ZOVAencoder& encoder, bool predictive, ZOVAframe* recon,
                      const zova::BrickMask* lastMasks, zova::BrickMask* reconMasks)
        : params_(encoder.encodingParams),
          lastFrame_(&encoder.lastFrame),
          predictive_(predictive),
          recon_(recon),
          lastMasks_(lastMasks),
          reconMasks_(reconMasks) {}

    ZOVAerror encode(const zova::PayloadBrick& b, uint32_t index, ZOVAbufferWriter* out,
                     uint16_t* handleFlags) const override {
        uint8_t isIntra = 1;
        zova::BrickReconstruction recon{&recon_->bricks[index], {}};
        const ZOVAerror status =
            predictive_
                ? zova::encode_predictive(b.brick, b.bx, b.by, b.bz, out, lastFrame_, lastMasks_,
                                          params_.motionVectors, params_.vqMaxCentroids,
                                          params_.vqRangeCutoff, &isIntra, &recon)
                : zova::encode_intra(b.brick, out, params_.vqMaxCentroids, params_.vqRangeCutoff,
                                     &recon);
        if (status != ZOVA_SUCCESS)
            return zova::fail(status, "error encoding brick");
        // The next frame's motion search reads these masks instead of the voxels.
        if (reconMasks_ != nullptr)
            reconMasks_[index] = recon.filled;
        *handleFlags = isIntra ? ZOVA_BRICK_HANDLE_INTRA : 0;
        return ZOVA_SUCCESS;
    }

    // The brick and, for a P-frame, what its motion search reads first: the
    // source brick at its position, with its mask, and the voxels and masks
    // of the neighbours along y and z that steps of one voxel reach (a row
    // of each layer, or one layer). The neighbours along x are the sources
    // of the bricks beside this one in map order, fetched for those.
    void prefetch(const zova::PayloadBrick& b) const override {
        BrickEncoder::prefetch(b);
        if (!predictive_)
            return;
        if (const ZOVAbrick* source = source_at(b.bx, b.by, b.bz)) {
            zova::prefetch_brick(source);
            prefetch_mask(source);
        }
        if (lastMasks_ == nullptr)
            return;  // no search
        // Voxels in a row, a layer and a cache line.
        constexpr uint32_t kRow = 8, kLayer = 64, kLine = 16;
        if (b.by > 0)  // the last row of each layer
            prefetch_lines(source_at(b.bx, b.by - 1, b.bz), 7 * kRow, kLayer, 8);
        if (b.by + 1 < lastFrame_->height)  // the first row of each layer
            prefetch_lines(source_at(b.bx, b.by + 1, b.bz), 0, kLayer, 8);
        if (b.bz > 0)  // the last layer
            prefetch_lines(source_at(b.bx, b.by, b.bz - 1), 7 * kLayer, kLine, kLayer / kLine);
        if (b.bz + 1 < lastFrame_->depth)  // the first layer
            prefetch_lines(source_at(b.bx, b.by, b.bz + 1), 0, kLine, kLayer / kLine);
    }

  private:
    const ZOVAbrick* source_at(uint32_t bx, uint32_t by, uint32_t bz) const {
        return zova_frame_get_brick(lastFrame_, bx, by, bz);
    }

    void prefetch_mask(const ZOVAbrick* source) const {
        if (lastMasks_ != nullptr)
            __builtin_prefetch(&lastMasks_[source - lastFrame_->bricks]);
    }

    // `count` cache lines of `source` (if any), voxels `first`, first +
    // `step`, ..., and its mask.
    void prefetch_lines(const ZOVAbrick* source, uint32_t first, uint32_t step,
                        uint32_t count) const {
        if (source == nullptr)
            return;
        for (uint32_t i = 0; i < count; i++)
            __builtin_prefetch(source->voxels + first + i * step);
        prefetch_mask(source);
    }

    const ZOVAencodingParams& params_;
    const ZOVAframe* lastFrame_;
    bool predictive_;
    ZOVAframe* recon_;
    const zova::BrickMask* lastMasks_;
    zova::BrickMask* reconMasks_;
};

// Releases the reconstruction of an encode that did not complete.
struct ReconFrame {
    ZOVAframe frame{};
    bool keep = false;
    ~ReconFrame() {
        if (!keep)
            zova_frame_destroy(&frame);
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

namespace zova {

ZOVAerror append_coded_frame(ZOVAencoder* encoder, uint32_t numBricks, bool predictive) {
    zova_mutex_lock(&encoder->outFileMutex);
    const ZOVAerror written = append_frame_record(encoder, numBricks, predictive);
    zova_mutex_unlock(&encoder->outFileMutex);
    ZOVA_TRY(written);
    encoder->frameCount++;
    return ZOVA_SUCCESS;
}

}  // namespace zova

extern "C" ZOVAerror zova_encoder_encode_frame(ZOVAencoder* encoder, const ZOVAframe* frame) {
    ZOVA_REQUIRE(encoder);
    ZOVA_REQUIRE(frame);
    // The map walk below trusts the frame to have the encoder's size.
    if (uint64_t{frame->width} * 8 != encoder->width ||
        uint64_t{frame->height} * 8 != encoder->height ||
        uint64_t{frame->depth} * 8 != encoder->depth)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                          "frame dimensions do not match the encoder's dimensions");

    const zova::PayloadEncodeScratch scratch = zova::encoder_scratch(encoder);
    uint32_t numBricks = 0;
    ZOVA_TRY(zova::collect_payload_bricks(*frame, scratch, &numBricks));
    ReconFrame recon;
    if (const ZOVAerror status = zova_frame_create_preallocated(
            &recon.frame, frame->width, frame->height, frame->depth, numBricks, 0))
        return zova::fail(status, "failed to create frame to decode into");
    // The reconstruction numbers its bricks in map order, as a decoder does.
    zova::map_from_bitmap(recon.frame, encoder->encodedMap,
                          [](uint32_t, uint32_t, uint32_t, uint32_t) {});

    const uint32_t gop = encoder->encodingParams.gopSize;
    // A GOP size of 0 makes every frame after the first a P-frame.
    const bool predictive = gop != 0 ? encoder->frameCount % gop != 0 : encoder->frameCount != 0;
    // Only the motion search reads the masks.
    const uint32_t mv = encoder->encodingParams.motionVectors;
    const bool searching = mv == ZOVA_MOTION_VECTORS_FAST || mv == ZOVA_MOTION_VECTORS_FULL;
    const zova::BrickMask* lastMasks = nullptr;
    zova::BrickMask* reconMasks = nullptr;
    if (searching) {
        zova_buffer_writer_reset(&encoder->reconMasks);
        if (zova_buffer_writer_reserve(&encoder->reconMasks,
                                       uint64_t{numBricks} * sizeof(zova::BrickMask)) !=
            ZOVA_SUCCESS)
            return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY,
                              "failed to allocate encoder scratch buffers");
        lastMasks = reinterpret_cast<const zova::BrickMask*>(encoder->lastFrameMasks.buf);
        reconMasks = reinterpret_cast<zova::BrickMask*>(encoder->reconMasks.buf);
    }

    zova_buffer_writer_reset(&encoder->compressedFrame);
    ZOVA_TRY(zova::encode_payload(
        encoder->threadPool,
        VideoBrickEncoder(*encoder, predictive, &recon.frame, lastMasks, reconMasks),
        zova::frame_cells(*frame), numBricks, scratch, nullptr, &encoder->compressedFrame));

    const bool hadFrame = encoder->frameCount > 0;
    ZOVA_TRY(zova::append_coded_frame(encoder, numBricks, predictive));
    if (hadFrame)
        zova_frame_destroy(&encoder->lastFrame);
    encoder->lastFrame = recon.frame;
    recon.keep = true;
    std::swap(encoder->lastFrameMasks, encoder->reconMasks);
    return ZOVA_SUCCESS;
}
