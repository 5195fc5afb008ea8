// Transcode: every frame re-encoded with new encoding parameters.
#include <zova/tools.h>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "tools/frame_stream.hpp"
#include "tools/tool_encoder.hpp"

namespace {

// Decodes each frame and codes it again with the new parameters, while the size, frame rate and
// audio parameters come from the input.
ZOVAerror transcode(const char* path, ZOVAencodingParams encodingParams, const char* outPath,
                    zova::ToolProgress& progress) {
    ZOVA_REQUIRE(path);
    ZOVA_REQUIRE(outPath);
    zova::Reader reader;
    ZOVA_TRY(reader.open_file(path));
    const ZOVAreaderInfo& in = reader.info();
    // Set before streaming starts, because frame_done passes the total to the callback from the
    // first frame on.
    progress.set_total(in.frameCount);
    zova::ToolEncoder encoder;
    ZOVA_TRY(encoder.create(in.width, in.height, in.depth, in.framerate, encodingParams,
                            in.audioParams, outPath));
    ZOVA_TRY(zova::stream_frames(reader, 0, in.frameCount, progress, [&](const ZOVAframe& frame) {
        return zova_encoder_encode_frame(encoder.get(), &frame);
    }));
    // The audio has to go in before finish, and is skipped when the input has none.
    if (in.audioParams.hasAudio)
        ZOVA_TRY(zova::carry_audio(reader, encoder.get(), 0, in.audioFrames));
    // The result of finish is the tool's result: if it fails, the encoder stays open and its
    // destructor aborts the output.
    return encoder.finish();
}

}  // namespace

extern "C" {

ZOVAerror zova_file_transcode_progress(const char* path, ZOVAencodingParams encodingParams,
                                       const char* outPath, ZOVAprogressCallback callback,
                                       void* userData) {
    zova::ToolProgress progress(callback, userData);
    return transcode(path, encodingParams, outPath, progress);
}

ZOVAerror zova_file_transcode(const char* path, ZOVAencodingParams encodingParams,
                              const char* outPath) {
    return zova_file_transcode_progress(path, encodingParams, outPath, nullptr, nullptr);
}

}  // extern "C"
