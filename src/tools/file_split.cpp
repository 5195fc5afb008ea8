// Split: pieces of a fixed number of frames, each a complete file that
// starts with an I-frame and carries its share of the audio.
#include <zova/tools.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/arguments.hpp"
#include "core/log.hpp"
#include "tools/frame_stream.hpp"
#include "tools/split_plan.hpp"
#include "tools/tool_encoder.hpp"

namespace {

// "<outDir>/split_0000.zova" onward, for directories of any length.
std::string piece_path(const char* outDir, uint32_t piece) {
    // %04u pads but does not cut: piece 12 gives split_0012.zova, piece 12345 split_12345.zova.
    // The longest 32-bit number needs 23 bytes with the terminator.
    char name[32];
    std::snprintf(name, sizeof(name), "/split_%04u.zova", piece);
    return std::string(outDir) + name;
}

// Runs one reader through the whole file and opens a new encoder for each piece. If a piece fails,
// its own output is aborted and the pieces finished before it stay; outNumSplits then already
// holds the planned count.
ZOVAerror split(const char* path, const char* outDir, uint32_t* outNumSplits, float splitLength,
                zova::ToolProgress& progress) {
    ZOVA_REQUIRE(path);
    ZOVA_REQUIRE(outDir);
    ZOVA_REQUIRE(outNumSplits);
    // An empty directory would put the pieces at the file system's root.
    if (outDir[0] == '\0')
        return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "split needs an output directory");
    zova::Reader reader;
    ZOVA_TRY(reader.open_file(path));
    const ZOVAreaderInfo& in = reader.info();
    uint32_t perPiece = 0;
    ZOVA_TRY(zova::split_frames_per_piece(in.framerate, splitLength, &perPiece));
    const uint64_t frameCount = in.frameCount;
    // Rounded up so that a remainder gets a piece: 10 frames at 4 per piece give (10 + 3) / 4 = 3.
    // perPiece is at least 1 here, and a file without frames gives no pieces.
    const uint32_t pieces = static_cast<uint32_t>((frameCount + perPiece - 1) / perPiece);
    *outNumSplits = pieces;
    progress.set_total(frameCount);

    uint64_t audioPos = 0;
    for (uint32_t i = 0; i < pieces; i++) {
        const uint64_t first = uint64_t{i} * perPiece;
        // The last piece takes what is left: of 10 frames at 4 per piece, piece 2 starts at 8 and
        // gets 2. first stays below frameCount, so the subtraction cannot wrap.
        const uint64_t frames = std::min<uint64_t>(perPiece, frameCount - first);
        zova::ToolEncoder encoder;
        ZOVA_TRY(encoder.create(in.width, in.height, in.depth, in.framerate, in.encodingParams,
                                in.audioParams, piece_path(outDir, i).c_str()));
        ZOVA_TRY(zova::stream_frames(reader, first, frames, progress, [&](const ZOVAframe& frame) {
            return zova_encoder_encode_frame(encoder.get(), &frame);
        }));
        if (in.audioParams.hasAudio) {
            const uint64_t n = zova::split_audio_share(in.audioFrames, frames, frameCount);
            ZOVA_TRY(zova::carry_audio(reader, encoder.get(), audioPos, n));
            // Each piece's audio starts where the previous one ended: 1000 audio frames over
            // pieces of 4, 4 and 2 frames start at 0, 400 and 800.
            audioPos += n;
        }
        ZOVA_TRY(encoder.finish());
    }
    return ZOVA_SUCCESS;
}

}  // namespace

extern "C" {

ZOVAerror zova_file_split_progress(const char* path, const char* outDir, uint32_t* outNumSplits,
                                   float splitLength, ZOVAprogressCallback callback,
                                   void* userData) {
    zova::ToolProgress progress(callback, userData);
    return split(path, outDir, outNumSplits, splitLength, progress);
}

ZOVAerror zova_file_split(const char* path, const char* outDir, uint32_t* outNumSplits,
                          float splitLength) {
    return zova_file_split_progress(path, outDir, outNumSplits, splitLength, nullptr, nullptr);
}

}  // extern "C"
