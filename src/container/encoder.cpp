// Encoder lifecycle: create, audio chunks, finish and abort.
#include <zova/encoder.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "container/encoder_internal.hpp"
#include "container/file_header.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace {

uint64_t audio_frame_bytes(const ZOVAaudioParams& audio) {
    // One operand is widened first so that the product is computed in 64 bits.
    return uint64_t{audio.numChannels} * audio.bytesPerSample;
}

// Appends bytes at the end of the output file and records where they start.
ZOVAerror append_chunk(ZOVAencoder* encoder, uint64_t bytes, const char* writeMessage) {
    // The position must be taken before the write, as it is the chunk's start that goes into the
    // table. Frame records share this file, so outFileMutex has to be held from here until the
    // write is done.
    const long pos = std::ftell(encoder->outFile);
    if (pos < 0)
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "error getting file write position");
    ZOVA_TRY(zova_dyn_array_uint64_push(&encoder->audioChunkTable, static_cast<uint64_t>(pos)));
    if (std::fwrite(encoder->audioBuffer, 1, bytes, encoder->outFile) != bytes)
        return zova::fail(ZOVA_ERROR_FILE_WRITE, writeMessage);
    // Counted only after the whole chunk is written, since this count decides how many table
    // entries go into the file.
    encoder->audioChunkCount++;
    return ZOVA_SUCCESS;
}

// Completes the file in a fixed order: the leftover audio, the frame table, the audio chunk table,
// then the header at the front, which needs the offsets and counts of all the others. The caller
// holds outFileMutex.
ZOVAerror write_tables_and_header(ZOVAencoder* encoder) {
    if (encoder->frameCount == 0)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "trying to finish encoding with no frames encoded");
    FILE* file = encoder->outFile;
    const ZOVAaudioParams& audio = encoder->audioParams;
    // Stands when the audio ends exactly on a chunk boundary. At a rate of 48000, 96000 frames
    // make two full chunks and this stays 48000, while 100000 frames leave 4000 in the buffer,
    // giving a third chunk and a value of 4000.
    uint64_t lastAudioChunkFrames = audio.sampleRate;
    if (encoder->audioBufferFrames > 0) {
        ZOVA_TRY(append_chunk(encoder, encoder->audioBufferFrames * audio_frame_bytes(audio),
                              "error writing last chunk"));
        lastAudioChunkFrames = encoder->audioBufferFrames;
    }

    // Taken after the leftover audio is appended, because that write moves the end of the file.
    const long frameTableOffset = std::ftell(file);
    if (frameTableOffset < 0)
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "error getting file write position");
    if (std::fwrite(encoder->frameTable.arr, 8, encoder->frameCount, file) != encoder->frameCount)
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "failed writing frame table to file");
    const long audioChunkTableOffset = std::ftell(file);
    if (audioChunkTableOffset < 0)
        return zova::fail(ZOVA_ERROR_FILE_WRITE,
                          "error getting file write position for audio chunk table");
    // Without audio the array was never created, so it is not touched when there are no chunks.
    if (encoder->audioChunkCount > 0 &&
        std::fwrite(encoder->audioChunkTable.arr, 8, encoder->audioChunkCount, file) !=
            encoder->audioChunkCount)
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "failed to write audio chunk table to file");

    ZOVAfileHeader header{};
    header.magic = ZOVA_MAGIC_WORD;
    header.version = ZOVA_VERSION;
    header.width = static_cast<uint32_t>(encoder->width);
    header.height = static_cast<uint32_t>(encoder->height);
    header.depth = static_cast<uint32_t>(encoder->depth);
    header.framerate = encoder->framerate;
    header.frameCount = encoder->frameCount;
    // 90 frames at a framerate of 30 give 3.0.
    header.duration = static_cast<float>(encoder->frameCount) / encoder->framerate;
    header.audioParams = audio;
    header.audioChunkCount = encoder->audioChunkCount;
    header.lastAudioChunkFrames = lastAudioChunkFrames;
    header.encodingParams = encoder->encodingParams;
    header.frameTableOffset = static_cast<uint64_t>(frameTableOffset);
    header.audioChunkTableOffset = static_cast<uint64_t>(audioChunkTableOffset);
    uint8_t bytes[ZOVA_FILE_HEADER_SIZE];
    zova::header_to_bytes(header, bytes);

    // Replaces the zeroed bytes that create reserved. As this comes last, a file abandoned earlier
    // still has an all-zero header.
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "error seeking to beginning of output file");
    if (std::fwrite(bytes, 1, sizeof(bytes), file) != sizeof(bytes))
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "failed writing header to output file");
    // fclose gives up the stream even when it fails, so the pointer is cleared first to keep
    // zova_encoder_abort from closing it again.
    encoder->outFile = nullptr;
    if (std::fclose(file) != 0)
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "error closing output file");
    return ZOVA_SUCCESS;
}

// Expects a zeroed encoder and returns at the first failure without cleaning up.
// zova_encoder_create then calls zova_encoder_abort, so each resource has to be stored in the
// encoder as soon as it is acquired.
ZOVAerror create(ZOVAencoder* encoder, uint64_t width, uint64_t height, uint64_t depth,
                 float framerate, ZOVAencodingParams encodingParams, ZOVAaudioParams audioParams,
                 const char* outputPath) {
    ZOVA_TRY(
        zova::check_encoder_arguments(width, height, depth, framerate, encodingParams, outputPath));
    encoder->width = width;
    encoder->height = height;
    encoder->depth = depth;
    encoder->framerate = framerate;
    encoder->encodingParams = encodingParams;
    encoder->audioParams = audioParams;

    if (audioParams.hasAudio) {
        // A chunk holds sampleRate frames; with none per chunk audio could never be stored.
        if (audioParams.sampleRate == 0)
            return zova::fail(ZOVA_ERROR_INVALID_ARGUMENTS, "audio sample rate must be positive");
        if (zova_dyn_array_uint64_create(&encoder->audioChunkTable, 0) != ZOVA_SUCCESS)
            return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to create frame table");
        const uint64_t frameBytes = audio_frame_bytes(audioParams);
        const uint64_t chunkBytes = frameBytes * audioParams.sampleRate;
        // Dividing the product back reveals a multiplication that wrapped, which would otherwise
        // give a buffer too small for a chunk. The test for 0 guards the division.
        if (frameBytes != 0 && chunkBytes / frameBytes != audioParams.sampleRate)
            return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate audio buffer");
        encoder->audioBuffer = zova::allocate_array<uint8_t>(chunkBytes).release();
        if (encoder->audioBuffer == nullptr)
            return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate audio buffer");
    }
    if (zova_dyn_array_uint64_create(&encoder->frameTable, 0) != ZOVA_SUCCESS)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to create frame table");
    if (zova_mutex_init(&encoder->outFileMutex) != ZOVA_SUCCESS)
        return zova::fail(ZOVA_ERROR_THREADING, "failed to initialize output file mutex");
    encoder->outFile = std::fopen(outputPath, "wb");
    if (encoder->outFile == nullptr)
        return zova::fail(ZOVA_ERROR_FILE_OPEN, "failed to open output file");

    // The map covers bricks of 8 voxels per side, so a volume of 64 x 64 x 32 is counted as 8 x 8
    // x 4 cells.
    encoder->encodedMapWords =
        zova::bitmap_words(zova::cell_count(width / 8, height / 8, depth / 8));
    encoder->encodedMap = zova::allocate_array<uint32_t>(encoder->encodedMapWords).release();
    // zova_encoder_abort lists the same writers, so one added here must be added there too or it
    // will not be released.
    ZOVAbufferWriter* scratch[] = {&encoder->brickList,      &encoder->brickWriters,
                                   &encoder->brickHandles,   &encoder->compressedFrame,
                                   &encoder->segmentPtrs,    &encoder->segmentLens,
                                   &encoder->lastFrameMasks, &encoder->reconMasks};
    bool scratchOk = encoder->encodedMap != nullptr;
    // After the first failure the && skips the remaining creations, and those writers stay zeroed
    // for the abort.
    for (ZOVAbufferWriter* w : scratch)
        scratchOk = scratchOk && zova_buffer_writer_create(w, 0) == ZOVA_SUCCESS;
    if (!scratchOk)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate encoder scratch buffers");

    if (const ZOVAerror status = zova::create_task_pool(&encoder->threadPool, 0))
        return zova::fail(status, "failed to create encoder thread pool");

    // Reserves room for the header, so that the first record or chunk starts right behind it. The
    // real values are known only when encoding finishes.
    const uint8_t placeholder[ZOVA_FILE_HEADER_SIZE] = {};
    if (std::fwrite(placeholder, 1, sizeof(placeholder), encoder->outFile) != sizeof(placeholder))
        return zova::fail(ZOVA_ERROR_FILE_WRITE, "failed to write empty header to output file");
    return ZOVA_SUCCESS;
}

}  // namespace

extern "C" {

ZOVAerror zova_encoder_create(ZOVAencoder* encoder, uint64_t width, uint64_t height, uint64_t depth,
                              float framerate, ZOVAencodingParams encodingParams,
                              ZOVAaudioParams audioParams, const char* outputPath) {
    ZOVA_REQUIRE(encoder);
    // Clearing comes before anything can fail, because the abort below tells acquired members from
    // missing ones by their zero values. An encoder still in use must not be passed in, as its
    // handles would be lost.
    std::memset(encoder, 0, sizeof(*encoder));
    const ZOVAerror status =
        create(encoder, width, height, depth, framerate, encodingParams, audioParams, outputPath);
    if (status != ZOVA_SUCCESS)
        zova_encoder_abort(encoder);
    return status;
}

ZOVAerror zova_encoder_set_thread_count(ZOVAencoder* encoder, uint32_t numThreads) {
    ZOVA_REQUIRE(encoder);
    if (const ZOVAerror status = zova::replace_task_pool(&encoder->threadPool, numThreads))
        return zova::fail(status, "failed to create encoder thread pool");
    return ZOVA_SUCCESS;
}

// Collects frames in audioBuffer and writes a chunk whenever sampleRate of them are present. A
// remainder stays buffered for the next call or for zova_encoder_finish. The buffer is filled
// outside the mutex, so calls for one encoder must not overlap.
ZOVAerror zova_encoder_accept_audio_frames(ZOVAencoder* encoder, const uint8_t* data,
                                           uint64_t numFrames) {
    ZOVA_REQUIRE(encoder);
    if (numFrames != 0)
        ZOVA_REQUIRE(data);
    const ZOVAaudioParams& audio = encoder->audioParams;
    if (!audio.hasAudio)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "cannot read frames when audio is disabled");
    const uint64_t frameBytes = audio_frame_bytes(audio);
    while (numFrames > 0) {
        // Takes no more than the current chunk has room for. At a rate of 48000 with 47000 frames
        // buffered, 3000 new ones are split into 1000, which complete the chunk, and 2000 that
        // start the next.
        const uint64_t take = std::min(numFrames, audio.sampleRate - encoder->audioBufferFrames);
        if (take * frameBytes != 0)
            std::memcpy(encoder->audioBuffer + encoder->audioBufferFrames * frameBytes, data,
                        take * frameBytes);
        data += take * frameBytes;
        numFrames -= take;
        encoder->audioBufferFrames += take;
        if (encoder->audioBufferFrames == audio.sampleRate) {
            // Held just for the write, so that a frame record cannot land between reading the file
            // position and writing the chunk.
            zova_mutex_lock(&encoder->outFileMutex);
            const ZOVAerror status = append_chunk(encoder, audio.sampleRate * frameBytes,
                                                  "cannot write audio chunk to output file");
            zova_mutex_unlock(&encoder->outFileMutex);
            // Checked only after unlocking, since returning earlier would leave the mutex locked.
            ZOVA_TRY(status);
            encoder->audioBufferFrames = 0;
        }
    }
    return ZOVA_SUCCESS;
}

// On success the encoder is released and zeroed as well. On failure it keeps its resources, and
// the caller still has to call zova_encoder_abort.
ZOVAerror zova_encoder_finish(ZOVAencoder* encoder) {
    ZOVA_REQUIRE(encoder);
    // No frame record or audio chunk may land while the tables and header are written.
    zova_mutex_lock(&encoder->outFileMutex);
    const ZOVAerror status = write_tables_and_header(encoder);
    // Unlocked before the abort, which destroys the mutex.
    zova_mutex_unlock(&encoder->outFileMutex);
    if (status == ZOVA_SUCCESS)
        zova_encoder_abort(encoder);
    return status;
}

// Releases everything the encoder holds, whether it was fully created, partly created or finished.
// The output file is closed but not deleted.
void zova_encoder_abort(ZOVAencoder* encoder) {
    // The pool goes first, before the buffers that its tasks may work on.
    zova_thread_pool_destroy(encoder->threadPool);
    for (ZOVAbufferWriter* w :
         {&encoder->brickList, &encoder->brickWriters, &encoder->brickHandles,
          &encoder->compressedFrame, &encoder->segmentPtrs, &encoder->segmentLens,
          &encoder->lastFrameMasks, &encoder->reconMasks})
        zova_buffer_writer_destroy(w);
    std::free(encoder->encodedMap);
    // Null if the file was never opened or if finishing has already closed it.
    if (encoder->outFile != nullptr)
        std::fclose(encoder->outFile);
    zova_mutex_destroy(&encoder->outFileMutex);
    zova_dyn_array_uint64_destroy(&encoder->frameTable);
    // A non-zero frame count is the sign that lastFrame holds a frame to destroy.
    if (encoder->frameCount > 0)
        zova_frame_destroy(&encoder->lastFrame);
    std::free(encoder->audioBuffer);
    zova_dyn_array_uint64_destroy(&encoder->audioChunkTable);
    // Leave nothing that a second abort could release again.
    std::memset(encoder, 0, sizeof(*encoder));
}

}  // extern "C"
