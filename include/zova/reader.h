/* ZOVA reader: any frame of a file of either version, in any order, and its
 * audio. One object over the version 1.1 decoder and the version 1.0 decoder:
 * it tells the versions apart by the header, keeps the frame that the next
 * frame depends on, and decodes what a frame needs. Reading in order costs one
 * frame decode per frame; a jump costs the decodes from the nearest earlier
 * I-frame (or from the frame it holds, when that is nearer). */
#ifndef ZOVA_READER_H
#define ZOVA_READER_H

#include <zova/core.h>
#include <zova/decoder.h>
#include <zova/format.h>
#include <zova/frame.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An open file or memory block, its decoder and the frame it holds. Opaque:
 * made by zova_reader_open_file or zova_reader_open_memory, released by
 * zova_reader_close. One thread at a time may use a reader; different readers
 * are independent. */
typedef struct ZOVAreader ZOVAreader;

/* What a file's header says, in one form for both versions. */
typedef struct ZOVAreaderInfo {
    uint32_t version; /* as in the header: ZOVA_MAKE_VERSION(1, 1, 0, x) or ZOVA_VERSION_LEGACY */
    uint32_t width;   /* voxels, multiples of 8 */
    uint32_t height;
    uint32_t depth;
    float framerate;
    uint64_t frameCount;
    ZOVAaudioParams audioParams;
    /* A version 1.0 file's parameters without its brick group size. */
    ZOVAencodingParams encodingParams;
    uint64_t audioFrames; /* the whole audio track, 0 without audio */
} ZOVAreaderInfo;

/* Opens the file at `path` (version 1.1.0.x or 1.0.0.0, told apart by the
 * header) and reads its header and tables; `*reader` receives the new reader,
 * which the caller releases with zova_reader_close. Fails with
 * ZOVA_ERROR_INVALID_ARGUMENTS for a null argument, ZOVA_ERROR_FILE_OPEN when
 * the file cannot be opened, ZOVA_ERROR_FILE_READ when the header or a table
 * cannot be read, ZOVA_ERROR_INVALID_INPUT for a header that is not a ZOVA
 * header of either version or whose fields are invalid, and
 * ZOVA_ERROR_OUT_OF_MEMORY; the reason is logged. On failure `*reader` is set
 * to NULL (when `reader` is not null) and nothing is left to close. */
ZOVA_API ZOVAerror zova_reader_open_file(const char* path, ZOVAreader** reader);

/* As zova_reader_open_file, over the `size` bytes at `data` (a whole file).
 * The bytes are borrowed: they must stay unchanged and alive until the reader
 * is closed. `data` may be NULL only when `size` is 0. A record that lies
 * outside the block fails when its frame is decoded. */
ZOVA_API ZOVAerror zova_reader_open_memory(const uint8_t* data, uint64_t size, ZOVAreader** reader);

/* Closes the file (not a caller's memory block), releases the decoder and the
 * frame the reader holds; a frame returned by zova_reader_decode_frame is gone
 * afterwards. NULL is accepted and ignored. */
ZOVA_API void zova_reader_close(ZOVAreader* reader);

/* Fills `*info` from the header. Fails only with ZOVA_ERROR_INVALID_ARGUMENTS
 * for a null argument. */
ZOVA_API ZOVAerror zova_reader_get_info(const ZOVAreader* reader, ZOVAreaderInfo* info);

/* Stores the type of frame `frameIdx` as the frame table gives it
 * (ZOVA_FRAME_TYPE_INTRA, ZOVA_FRAME_TYPE_PREDICTIVE, or another value in a
 * damaged file, which then fails to decode). Fails with
 * ZOVA_ERROR_INVALID_ARGUMENTS for a null argument or an index at or past the
 * frame count. */
ZOVA_API ZOVAerror zova_reader_get_frame_type(const ZOVAreader* reader, uint64_t frameIdx,
                                              uint8_t* type);

/* Decodes frame `frameIdx` (any index, in any order) and points `*frame` at
 * it. The frame belongs to the reader: it stays valid and unchanged until the
 * next decode_frame or close of this reader, and the caller neither changes
 * nor destroys it (a caller that keeps it longer copies it, e.g. with
 * zova_frame_clone). The reader decodes from the frame it holds when that lies
 * between the frame's I-frame and the frame, else from that I-frame, and
 * copies no frame. Fails with ZOVA_ERROR_INVALID_ARGUMENTS for a null argument
 * or an index at or past the frame count; with the decoder's status for a
 * damaged file (ZOVA_ERROR_INVALID_INPUT for inconsistent contents,
 * ZOVA_ERROR_FILE_READ for data that is missing or cannot be read,
 * ZOVA_ERROR_OUT_OF_MEMORY), the reason logged. On failure `*frame` is set to
 * NULL; the reader stays usable, and a frame decoded before the failure in the
 * same call is kept for the next call. */
ZOVA_API ZOVAerror zova_reader_decode_frame(ZOVAreader* reader, uint64_t frameIdx,
                                            const ZOVAframe** frame);

/* Decodes `numFrames` audio frames from audio frame `startFrame` on into
 * `*out` in `format`, as zova_decoder_decode_audio does, for either version:
 * raw bytes as stored, or 32-bit floats in [-1, 1] interleaved or planar (one
 * block per channel). The caller releases the audio with
 * zova_reader_free_audio of the same reader. Fails with
 * ZOVA_ERROR_INVALID_ARGUMENTS for a null argument, an unknown format, or a
 * range that runs past the end of the track (a file without audio has an
 * empty track); with ZOVA_ERROR_INVALID_INPUT when a float format meets
 * samples it cannot convert or the audio tables are damaged; with
 * ZOVA_ERROR_FILE_READ or ZOVA_ERROR_OUT_OF_MEMORY; the reason logged. On
 * failure nothing is left to free. */
ZOVA_API ZOVAerror zova_reader_decode_audio(ZOVAreader* reader, ZOVAaudio* out, uint64_t startFrame,
                                            uint64_t numFrames, ZOVAaudioFormat format);

/* Frees what zova_reader_decode_audio stored in `*audio` and clears it. A
 * NULL or already cleared `audio` is ignored. */
ZOVA_API void zova_reader_free_audio(ZOVAreader* reader, ZOVAaudio* audio);

/* Sets how many threads decode this reader's frames: `n` threads work, the
 * calling thread included (n - 1 worker threads); 0 is the process-wide
 * default (zova_set_default_thread_count), 1 decodes on the calling thread
 * alone. The decoded frames do not depend on it. Fails with
 * ZOVA_ERROR_INVALID_ARGUMENTS for a null reader and with
 * ZOVA_ERROR_THREADING or ZOVA_ERROR_OUT_OF_MEMORY when the threads cannot be
 * started; the reader then keeps its previous threads. */
ZOVA_API ZOVAerror zova_reader_set_thread_count(ZOVAreader* reader, uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
