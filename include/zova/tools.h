/* ZOVA file tools: whole-file operations that stream a decoder into an
 * encoder (or into single-frame files), one frame at a time. */
#ifndef ZOVA_TOOLS_H
#define ZOVA_TOOLS_H

#include <zova/core.h>
#include <zova/format.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called after each frame with the frames done so far and the frames the
 * tool will handle in all. A non-zero return cancels the tool: its output is
 * aborted (never left looking valid) and it returns ZOVA_ERROR_RUNTIME. */
typedef int (*ZOVAprogressCallback)(uint64_t framesDone, uint64_t framesTotal, void* userData);

/* A file's header as stored, plus its total audio frames. */
typedef struct ZOVAmetadata {
    uint32_t width; /* voxels */
    uint32_t height;
    uint32_t depth;
    float framerate;
    uint32_t frameCount;
    float duration; /* as stored, not corrected */
    ZOVAaudioParams audioParams;
    uint64_t audioFrames;
    ZOVAencodingParams encodingParams;
} ZOVAmetadata;

/* Joins files of one frame size and audio format, re-encoding every frame with
 * the first file's frame rate and encoding parameters. */
ZOVA_API ZOVAerror zova_file_concat(uint32_t numPaths, const char* const* paths,
                                    const char* outPath);
ZOVA_API ZOVAerror zova_file_concat_progress(uint32_t numPaths, const char* const* paths,
                                             const char* outPath, ZOVAprogressCallback callback,
                                             void* userData);

/* Cuts a file into pieces of splitLength seconds, written as
 * outDir/split_0000.zova onward into an existing directory. */
ZOVA_API ZOVAerror zova_file_split(const char* path, const char* outDir, uint32_t* outNumSplits,
                                   float splitLength);
ZOVA_API ZOVAerror zova_file_split_progress(const char* path, const char* outDir,
                                            uint32_t* outNumSplits, float splitLength,
                                            ZOVAprogressCallback callback, void* userData);

/* Rewrites a version 1.0 file as the current version without coding any brick
 * again: every frame keeps its type and every brick its encoding. */
ZOVA_API ZOVAerror zova_file_upgrade(const char* path, const char* outPath);
ZOVA_API ZOVAerror zova_file_upgrade_progress(const char* path, const char* outPath,
                                              ZOVAprogressCallback callback, void* userData);

/* Re-encodes a file with new encoding parameters. */
ZOVA_API ZOVAerror zova_file_transcode(const char* path, ZOVAencodingParams encodingParams,
                                       const char* outPath);
ZOVA_API ZOVAerror zova_file_transcode_progress(const char* path, ZOVAencodingParams encodingParams,
                                                const char* outPath, ZOVAprogressCallback callback,
                                                void* userData);

/* Re-encodes a file at a new frame size (voxels, non-zero multiples of 8),
 * resampling every frame with zova_frame_resampled and alphaCutoff. */
ZOVA_API ZOVAerror zova_file_resample(const char* path, uint64_t width, uint64_t height,
                                      uint64_t depth, const char* outPath, float alphaCutoff);
ZOVA_API ZOVAerror zova_file_resample_progress(const char* path, uint64_t width, uint64_t height,
                                               uint64_t depth, const char* outPath,
                                               float alphaCutoff, ZOVAprogressCallback callback,
                                               void* userData);

/* Reads a version 1.1.0.3 file's header. */
ZOVA_API ZOVAerror zova_file_get_metadata(const char* path, ZOVAmetadata* outMetadata);

/* Saves every frame as a single-frame file outDir/frame_00000.nvdb onward. */
ZOVA_API ZOVAerror zova_file_dump(const char* path, const char* outDir);
ZOVA_API ZOVAerror zova_file_dump_progress(const char* path, const char* outDir,
                                           ZOVAprogressCallback callback, void* userData);

#ifdef __cplusplus
}
#endif

#endif
