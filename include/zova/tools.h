/* ZOVA file tools: whole-file operations that stream a decoder into an
 * encoder (or into single-frame files), one frame at a time. */
#ifndef ZOVA_TOOLS_H
#define ZOVA_TOOLS_H

#include <zova/core.h>
#include <zova/format.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every tool runs to completion on the calling thread (the decoders and
 * encoder inside use worker threads of their own) and reads its inputs frame
 * by frame, holding at most two decoded frames. Each has a _progress form
 * that takes a callback (null for none) and the `userData` passed to it.
 * Inputs are version 1.1.0.x files unless said otherwise. A null path fails
 * with ZOVA_ERROR_INVALID_ARGUMENTS. Failures of the decoders, the encoder
 * and the resampler are returned with their status. On failure a tool
 * releases what it opened and aborts the output it was writing: that file
 * stays on disk with a zero header, which readers refuse. */

/* Called after each frame with the frames done so far and the frames the
 * tool will handle in all. A non-zero return cancels the tool: its output is
 * aborted (never left looking valid) and it returns ZOVA_ERROR_RUNTIME.
 * Pieces of a split and frames of a dump completed before stay. */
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
    uint64_t audioFrames; /* 0 without audio */
    ZOVAencodingParams encodingParams;
} ZOVAmetadata;

/* Joins files of one frame size and audio format, re-encoding every frame with
 * the first file's frame rate and encoding parameters. Every input is opened
 * and checked before `outPath` is created: none (numPaths 0) fails with
 * ZOVA_ERROR_INVALID_ARGUMENTS, another size or audio format with
 * ZOVA_ERROR_INVALID_INPUT; a frame rate more than 0.1 off only logs a
 * warning. The output's frame counter runs on across inputs, so a later
 * input may begin with a P-frame; each input's audio follows its frames. */
ZOVA_API ZOVAerror zova_file_concat(uint32_t numPaths, const char* const* paths,
                                    const char* outPath);
ZOVA_API ZOVAerror zova_file_concat_progress(uint32_t numPaths, const char* const* paths,
                                             const char* outPath, ZOVAprogressCallback callback,
                                             void* userData);

/* Cuts a file into pieces of splitLength seconds, written as
 * outDir/split_0000.zova onward into an existing directory. A piece holds
 * framerate x splitLength frames (rounded down; the last may hold fewer),
 * starts with an I-frame and is encoded with the input's parameters and its
 * share of the audio by frames, rounded down (what that leaves at the end is
 * dropped). `*outNumSplits` receives the number of pieces before the first is
 * written. Fails with ZOVA_ERROR_INVALID_ARGUMENTS for an empty `outDir` and
 * ZOVA_ERROR_INVALID_INPUT when a piece would hold less than one frame;
 * pieces finished before a failure stay complete. */
ZOVA_API ZOVAerror zova_file_split(const char* path, const char* outDir, uint32_t* outNumSplits,
                                   float splitLength);
ZOVA_API ZOVAerror zova_file_split_progress(const char* path, const char* outDir,
                                            uint32_t* outNumSplits, float splitLength,
                                            ZOVAprogressCallback callback, void* userData);

/* Rewrites a version 1.0 file as the current version without coding any brick
 * again: every frame keeps its type and every brick its encoding. `path`
 * must be a version 1.0.0.0 file; its encoding parameters carry over without
 * the group size, and its audio follows the last frame. */
ZOVA_API ZOVAerror zova_file_upgrade(const char* path, const char* outPath);
ZOVA_API ZOVAerror zova_file_upgrade_progress(const char* path, const char* outPath,
                                              ZOVAprogressCallback callback, void* userData);

/* Re-encodes a file with new encoding parameters, checked as
 * zova_encoder_create checks them; size, frame rate and audio carry over. */
ZOVA_API ZOVAerror zova_file_transcode(const char* path, ZOVAencodingParams encodingParams,
                                       const char* outPath);
ZOVA_API ZOVAerror zova_file_transcode_progress(const char* path, ZOVAencodingParams encodingParams,
                                                const char* outPath, ZOVAprogressCallback callback,
                                                void* userData);

/* Re-encodes a file at a new frame size (voxels, non-zero multiples of 8),
 * resampling every frame with zova_frame_resampled and alphaCutoff. A size
 * the encoder cannot store fails with ZOVA_ERROR_INVALID_ARGUMENTS before
 * `outPath` is created. */
ZOVA_API ZOVAerror zova_file_resample(const char* path, uint64_t width, uint64_t height,
                                      uint64_t depth, const char* outPath, float alphaCutoff);
ZOVA_API ZOVAerror zova_file_resample_progress(const char* path, uint64_t width, uint64_t height,
                                               uint64_t depth, const char* outPath,
                                               float alphaCutoff, ZOVAprogressCallback callback,
                                               void* userData);

/* Reads a version 1.1.0.3 file's header. It fills `*outMetadata` as stored,
 * checking nothing else; other versions, which the decoder may accept, fail
 * with ZOVA_ERROR_INVALID_INPUT, as does a wrong magic word. Fails also with
 * ZOVA_ERROR_FILE_OPEN, and ZOVA_ERROR_FILE_READ for a file shorter than the
 * header; `*outMetadata` is then unchanged. */
ZOVA_API ZOVAerror zova_file_get_metadata(const char* path, ZOVAmetadata* outMetadata);

/* Saves every frame as a single-frame file outDir/frame_00000.nvdb onward. The
 * files hold zova_frame_save's format despite their extension; no separator is
 * added when `outDir` ends with a slash or backslash. An empty `outDir` fails
 * with ZOVA_ERROR_INVALID_ARGUMENTS. The first frame that cannot be saved ends
 * the dump with its status; the files written before stay. */
ZOVA_API ZOVAerror zova_file_dump(const char* path, const char* outDir);
ZOVA_API ZOVAerror zova_file_dump_progress(const char* path, const char* outDir,
                                           ZOVAprogressCallback callback, void* userData);

#ifdef __cplusplus
}
#endif

#endif
