// Resample: every frame resized to new dimensions, then re-encoded.
#include <zova/frame.h>
#include <zova/tools.h>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "tools/frame_stream.hpp"
#include "tools/tool_encoder.hpp"

namespace {

// Takes the new size in voxels and keeps the input's frame rate, encoding parameters and audio
// parameters. A failing step returns at once, and the encoder's destructor then aborts the
// unfinished output.
ZOVAerror resample(const char* path, uint64_t width, uint64_t height, uint64_t depth,
                   const char* outPath, float alphaCutoff, zova::ToolProgress& progress) {
    ZOVA_REQUIRE(path);
    ZOVA_REQUIRE(outPath);
    zova::Reader reader;
    ZOVA_TRY(reader.open_file(path));
    const ZOVAreaderInfo& in = reader.info();
    progress.set_total(in.frameCount);
    // The encoder refuses a size it cannot store before it creates the file;
    // every size it accepts has brick counts well within the resampler's range.
    zova::ToolEncoder encoder;
    ZOVA_TRY(encoder.create(width, height, depth, in.framerate, in.encodingParams, in.audioParams,
                            outPath));
    // The encoder takes voxels, the resampler bricks. With bricks of 8 voxels a width of 32
    // becomes 4; integer division drops any remainder.
    const auto bricks = [](uint64_t voxels) {
        return static_cast<int32_t>(voxels / ZOVA_BRICK_SIZE);
    };
    ZOVA_TRY(zova::stream_frames(reader, 0, in.frameCount, progress, [&](const ZOVAframe& frame) {
        ZOVAframe resized{};
        ZOVA_TRY(zova_frame_resampled(&frame, bricks(width), bricks(height), bricks(depth),
                                      &resized, alphaCutoff));
        // The status is held instead of returned at once, so that the resized frame is destroyed
        // whether or not encoding it succeeded.
        const ZOVAerror status = zova_encoder_encode_frame(encoder.get(), &resized);
        zova_frame_destroy(&resized);
        return status;
    }));
    // Resizing changes neither the frame count nor the frame rate, so the whole audio track is
    // carried over as it is.
    if (in.audioParams.hasAudio)
        ZOVA_TRY(zova::carry_audio(reader, encoder.get(), 0, in.audioFrames));
    return encoder.finish();
}

}  // namespace

extern "C" {

ZOVAerror zova_file_resample_progress(const char* path, uint64_t width, uint64_t height,
                                      uint64_t depth, const char* outPath, float alphaCutoff,
                                      ZOVAprogressCallback callback, void* userData) {
    zova::ToolProgress progress(callback, userData);
    return resample(path, width, height, depth, outPath, alphaCutoff, progress);
}

// With a null callback frame_done only counts, so this runs the same code without reports and
// without a way to cancel.
ZOVAerror zova_file_resample(const char* path, uint64_t width, uint64_t height, uint64_t depth,
                             const char* outPath, float alphaCutoff) {
    return zova_file_resample_progress(path, width, height, depth, outPath, alphaCutoff, nullptr,
                                       nullptr);
}

}  // extern "C"
