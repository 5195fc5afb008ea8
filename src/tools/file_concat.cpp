// Concatenation: every input re-encoded, in order, into one output whose
// frame counter runs on across inputs.
#include <zova/tools.h>

#include <cmath>
#include <vector>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "tools/frame_stream.hpp"
#include "tools/tool_encoder.hpp"

namespace {

// Checks an input's header against the first input's.
ZOVAerror check_compatible(const ZOVAreaderInfo& first, const ZOVAreaderInfo& input) {
    // One encoder, created with the first input's dimensions, takes the frames of every input, so
    // the sizes must match exactly.
    if (input.width != first.width || input.height != first.height || input.depth != first.depth)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "input files have mismaatched dimensions");
    // A differing rate only logs a warning, and the output keeps the first input's rate. 30
    // against 29.97 passes silently, while 30 against 25 is logged and still joined.
    if (std::fabs(input.framerate - first.framerate) > 0.1f)
        zova::log_warning("framerate mismatch for concatenated files");
    // The other audio fields carry no meaning without audio.
    const ZOVAaudioParams& a = first.audioParams;
    const ZOVAaudioParams& b = input.audioParams;
    // The first test rejects inputs where only one has audio, so past it a.hasAudio stands for
    // both.
    if (a.hasAudio != b.hasAudio ||
        (a.hasAudio && (a.numChannels != b.numChannels || a.sampleRate != b.sampleRate ||
                        a.bytesPerSample != b.bytesPerSample)))
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "input files have mismaatched audio parameters");
    return ZOVA_SUCCESS;
}

ZOVAerror concat(uint32_t numPaths, const char* const* paths, const char* outPath,
                 zova::ToolProgress& progress) {
    // Both passes below rely on inputs[0], so a count of zero has to stop here.
    if (numPaths == 0)
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "concat needs at least one input file");
    ZOVA_REQUIRE(paths);
    for (uint32_t i = 0; i < numPaths; i++)
        ZOVA_REQUIRE(paths[i]);
    ZOVA_REQUIRE(outPath);

    // Every input is checked, and the frames counted, before the output exists.
    std::vector<ZOVAreaderInfo> inputs;
    uint64_t totalFrames = 0;
    for (uint32_t i = 0; i < numPaths; i++) {
        zova::Reader reader;
        ZOVA_TRY(reader.open_file(paths[i]));
        inputs.push_back(reader.info());
        // The header is stored before the check, so inputs[0] exists on the first pass too, where
        // the first input is compared with itself.
        ZOVA_TRY(check_compatible(inputs[0], inputs[i]));
        totalFrames += inputs[i].frameCount;
    }
    // The total spans all inputs: files of 100 and 50 frames give 150, set before the first frame
    // is streamed.
    progress.set_total(totalFrames);

    // The reference stays valid because the vector no longer grows after the loop above.
    const ZOVAreaderInfo& first = inputs[0];
    zova::ToolEncoder encoder;
    ZOVA_TRY(encoder.create(first.width, first.height, first.depth, first.framerate,
                            first.encodingParams, first.audioParams, outPath));
    // The second pass opens each input again and feeds the same encoder, so the order of the paths
    // is the order of the output.
    for (uint32_t i = 0; i < numPaths; i++) {
        zova::Reader reader;
        ZOVA_TRY(reader.open_file(paths[i]));
        ZOVA_TRY(zova::stream_frames(reader, 0, reader.info().frameCount, progress,
                                     [&](const ZOVAframe& frame) {
                                         return zova_encoder_encode_frame(encoder.get(), &frame);
                                     }));
        // An input's audio follows its own frames and precedes the next input's. Testing the first
        // header is enough, since check_compatible has made hasAudio equal across the inputs.
        if (first.audioParams.hasAudio)
            ZOVA_TRY(zova::carry_audio(reader, encoder.get(), 0, reader.info().audioFrames));
    }
    // Reached only when every input has been streamed; an earlier error returns without finishing
    // the output.
    return encoder.finish();
}

}  // namespace

extern "C" {

ZOVAerror zova_file_concat_progress(uint32_t numPaths, const char* const* paths,
                                    const char* outPath, ZOVAprogressCallback callback,
                                    void* userData) {
    zova::ToolProgress progress(callback, userData);
    return concat(numPaths, paths, outPath, progress);
}

ZOVAerror zova_file_concat(uint32_t numPaths, const char* const* paths, const char* outPath) {
    return zova_file_concat_progress(numPaths, paths, outPath, nullptr, nullptr);
}

}  // extern "C"
