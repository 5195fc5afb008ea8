// The single-frame file: a 16-byte header (width, height, depth in bricks and
// the brick count) followed by one range-coded payload of occupancy bitmap,
// u16 brick sizes and lossless brick encodings in map order.
#include <zova/codec.h>
#include <zova/frame.h>
#include <zova/range_coder.h>

#include <cstring>

#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/work_split.hpp"
#include "frame/frame_file.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace {

// Saving gathers the bricks in map order, encodes them in parallel jobs with separate output
// buffers, and range-codes bitmap, sizes and buffers as a single stream. Loading checks the header
// against the decoded payload, rebuilds the map from the bitmap, and adds up the stored sizes to
// find where a job's bytes start, so bricks decode in parallel into a pool allocated up front.
// Jobs report through their own status slot, read after the pool has been waited for. Bricks are
// matched to cells by order alone, so both directions must walk the map the same way.
constexpr uint32_t kFrameFileWorkers = 8;
constexpr uint64_t kHeaderSize = 16;
constexpr uint64_t kMinLosslessBrickSize = 5;  // five runs cover 512 voxels at best

// Work for one run of consecutive bricks. The pointers lead into arrays owned by encode_payload,
// at ranges no other job writes, so no lock is needed.
struct SaveJob {
    uint32_t numBricks;
    const ZOVAbrick* const* bricks;
    ZOVAbufferWriter* writer;
    uint16_t* sizes;
    ZOVAerror* status;
};

// Stops at the first failing brick, which leaves the later sizes unset; encode_payload returns
// before reading sizes when a job fails.
void save_job(void* item) {
    const auto& job = *static_cast<SaveJob*>(item);
    ZOVAerror status = zova_buffer_writer_create(job.writer, 0);
    for (uint32_t k = 0; k < job.numBricks && status == ZOVA_SUCCESS; k++) {
        const uint64_t start = job.writer->writePos;
        status = zova_brick_encode_lossless(job.bricks[k], job.writer);
        // The size is the distance the writer moved, so it must fit the 16-bit table entry: a
        // start of 40 and an end of 65 store 25.
        job.sizes[k] = static_cast<uint16_t>(job.writer->writePos - start);
    }
    if (status != ZOVA_SUCCESS) {
        zova_buffer_writer_destroy(job.writer);
        // JobWriters destroys this writer again at scope exit, so the freed pointer must not stay
        // behind.
        job.writer->buf = nullptr;
        zova::log_error("error encoding brick");
    }
    *job.status = status;
}

struct LoadJob {
    ZOVAframe* frame;
    // Length of this job's bytes alone, which bounds the reader to them.
    uint64_t encodedLen;
    const uint8_t* encoded;
    uint32_t firstBrick;
    uint32_t numBricks;
    ZOVAerror* status;
};

void load_job(void* item) {
    const auto& job = *static_cast<LoadJob*>(item);
    ZOVAbufferReader reader;
    zova_buffer_reader_create(&reader, job.encoded, job.encodedLen);
    ZOVAerror status = ZOVA_SUCCESS;
    // Encodings follow each other without separators, so a brick starts where the decoder left the
    // reader after the previous one.
    for (uint32_t k = 0; k < job.numBricks && status == ZOVA_SUCCESS; k++)
        status = zova_brick_decode_lossless(&reader, &job.frame->bricks[job.firstBrick + k]);
    if (status != ZOVA_SUCCESS)
        zova::log_error("error while decoding brick");
    *job.status = status;
}

// Picks the failure of the lowest job index, not the earliest in time. Call it after the pool
// wait, when the jobs have stored their statuses.
ZOVAerror first_failure(const ZOVAerror* statuses, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        if (statuses[i] != ZOVA_SUCCESS)
            return statuses[i];
    return ZOVA_SUCCESS;
}

// Destroys the job writers at scope exit (each job creates its own).
struct JobWriters {
    zova::HeapArray<ZOVAbufferWriter> writers;
    uint32_t count = 0;
    ~JobWriters() {
        // The array is tested too because this guard exists before encode_payload checks its
        // allocations, so count can be nonzero with no array.
        for (uint32_t i = 0; i < count && writers; i++)
            zova_buffer_writer_destroy(&writers[i]);
    }
};

ZOVAerror encode_payload(const ZOVAframe* frame, ZOVAbufferWriter* stream, uint32_t* outNumBricks) {
    // Widening the first factor makes the whole product 64-bit; 65536 x 65536 x 1 would wrap to 0
    // in 32 bits.
    const uint64_t cells = uint64_t{frame->width} * frame->height * frame->depth;
    const uint64_t words = zova::bitmap_words(cells);
    auto bitmap = zova::allocate_array<uint32_t>(words);
    const uint32_t numBricks = zova_frame_get_num_bricks(frame);
    auto slots = zova::allocate_array<const ZOVAbrick*>(numBricks);
    auto sizes = zova::allocate_array<uint16_t>(numBricks);
    const zova::WorkSplit split(numBricks);
    JobWriters writers{zova::allocate_array<ZOVAbufferWriter>(split.jobs), split.jobs};
    auto statuses = zova::allocate_array<ZOVAerror>(split.jobs);
    // Two extra entries hold the bitmap and the size table, which go ahead of the job buffers.
    auto bufs = zova::allocate_array<const uint8_t*>(uint64_t{split.jobs} + 2);
    auto lens = zova::allocate_array<uint64_t>(uint64_t{split.jobs} + 2);
    if (!bitmap || !slots || !sizes || !writers.writers || !statuses || !bufs || !lens)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    zova::ScopedPool pool;  // after the buffers its jobs use, so it finishes first
    ZOVA_TRY(zova_thread_pool_create(&pool.pool, kFrameFileWorkers, save_job, sizeof(SaveJob)));

    // Turns pool slots, which may be in any order, into a list in map order. It has to be complete
    // before a job is queued, since the jobs read it.
    zova::build_bitmap(*frame, bitmap.get(),
                       [&](uint32_t j, uint32_t slot, uint32_t, uint32_t, uint32_t) {
                           slots[j] = &frame->bricks[slot];
                       });
    for (uint32_t t = 0; t < split.jobs; t++) {
        const SaveJob job{split.count(t), &slots[split.first(t)], &writers.writers[t],
                          &sizes[split.first(t)], &statuses[t]};
        ZOVA_TRY(zova_thread_pool_add_work(pool.pool, &job));
    }
    zova_thread_pool_wait(pool.pool);
    // The test relies on ZOVA_SUCCESS being zero. The wait above must come first, as the writers'
    // buffers and lengths are final only then.
    if (const ZOVAerror status = first_failure(statuses.get(), split.jobs)) {
        zova::log_error("error encoding bricks in 1 or more threads!");
        return status;
    }

    bufs[0] = reinterpret_cast<const uint8_t*>(bitmap.get());
    lens[0] = 4 * words;
    bufs[1] = reinterpret_cast<const uint8_t*>(sizes.get());
    lens[1] = 2 * uint64_t{numBricks};
    // Appending in job order keeps the brick data in the same order as the size table, whichever
    // job finished first.
    for (uint32_t t = 0; t < split.jobs; t++) {
        bufs[2 + t] = writers.writers[t].buf;
        lens[2 + t] = writers.writers[t].len;
    }
    ZOVA_TRY(zova_buffer_writer_create(stream, 0));
    ZOVA_TRY(zova_rc_encode_multi(split.jobs + 2, lens.get(), bufs.get(), stream));
    *outNumBricks = numBricks;
    return ZOVA_SUCCESS;
}

// Reads a whole file into a fresh block.
ZOVAerror read_file(const char* path, zova::HeapArray<uint8_t>* data, uint64_t* size) {
    zova::ScopedFile file(std::fopen(path, "rb"));
    if (!file)
        return zova::fail(ZOVA_ERROR_FILE_OPEN, "failed to open output file for loading frame");
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return zova::fail(ZOVA_ERROR_FILE_READ, "failed to seek to end of input file");
    const long end = std::ftell(file.get());
    if (end < 0)
        return zova::fail(ZOVA_ERROR_FILE_READ, "failed to get file read position");
    // Without going back to the start, the read below would begin at the end of the file and get
    // nothing.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        return zova::fail(ZOVA_ERROR_FILE_READ, "failed to seek to beginning of input file");
    *size = static_cast<uint64_t>(end);
    *data = zova::allocate_array<uint8_t>(*size);
    if (!*data)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    // With an item size of 1, fread returns a byte count, so a short read shows up as a mismatch.
    if (std::fread(data->get(), 1, *size, file.get()) != *size)
        return zova::fail(ZOVA_ERROR_FILE_READ, "failed to read data from input file");
    return ZOVA_SUCCESS;
}

uint32_t read_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Expects a zeroed frame and may return with it partly built; the caller then destroys it. The
// local pool has ended by that time, so no job still writes into the bricks being freed.
ZOVAerror decode_payload(const uint8_t* file, uint64_t fileSize, ZOVAframe* frame) {
    if (fileSize < kHeaderSize)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "compressed buffer was not large enough to contain header");
    const uint32_t width = read_u32(file), height = read_u32(file + 4), depth = read_u32(file + 8);
    const uint32_t numBricks = read_u32(file + 12);
    const uint64_t cells = zova::cell_count(width, height, depth);
    if (cells >= zova::kMaxCells)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "invalid file - dimensions too large");
    // A brick occupies one cell of its own: a 2 x 2 x 2 map has 8 cells, so a count of 9 is
    // rejected.
    if (numBricks > cells)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid file - more bricks than cells in the map");

    // Owns the decoded bytes that the reader and the load jobs point into, so it must outlive the
    // pool declared further down.
    zova::ScopedWriter payload;
    ZOVA_TRY(zova_buffer_writer_create(&payload.w, 0));
    ZOVA_TRY(zova_rc_decode(fileSize - kHeaderSize, file + kHeaderSize, &payload.w));
    ZOVAbufferReader reader;
    zova_buffer_reader_create(&reader, payload.w.buf, payload.w.len);

    // Before allocating anything sized by the header, make sure the payload
    // can hold the bitmap, the size table and the smallest possible bricks.
    const uint64_t bitmapBytes = 4 * zova::bitmap_words(cells);
    ZOVA_TRY(zova_buffer_reader_seek(&reader, bitmapBytes));
    // The seek serves as a length check. With a 4-byte bitmap and 3 bricks, the payload needs at
    // least 4 + 7 * 3 = 25 bytes.
    ZOVA_TRY(zova_buffer_reader_seek(
        &reader, bitmapBytes + (2 + kMinLosslessBrickSize) * uint64_t{numBricks}));
    zova_buffer_reader_seek(&reader, 0);

    auto bitmap = zova::allocate_array<uint32_t>(zova::bitmap_words(cells));
    const zova::WorkSplit split(numBricks);
    auto statuses = zova::allocate_array<ZOVAerror>(split.jobs);
    if (!bitmap || !statuses)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    ZOVA_TRY(zova_frame_create_preallocated(frame, width, height, depth, numBricks, 0));
    zova::ScopedPool pool;  // after the buffers its jobs read, so it finishes first
    ZOVA_TRY(zova_thread_pool_create(&pool.pool, kFrameFileWorkers, load_job, sizeof(LoadJob)));

    ZOVA_TRY(zova_buffer_reader_read(&reader, bitmapBytes, bitmap.get()));
    // The pool was sized from the header, so the bitmap must yield exactly that many bricks before
    // jobs fill the slots by index.
    if (zova::map_from_bitmap(*frame, bitmap.get(),
                              [](uint32_t, uint32_t, uint32_t, uint32_t) {}) != numBricks)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid file - given number of bricks did not match contents of map");

    const uint8_t* sizes = reader.buf + reader.readPos;
    ZOVA_TRY(zova_buffer_reader_seek(&reader, reader.readPos + 2 * uint64_t{numBricks}));
    uint64_t dataPos = reader.readPos;
    // Finds each job's start by summing sizes. With two bricks per job and sizes 10, 12, 9 and 20,
    // the first job gets 22 bytes at dataPos and the second 29 bytes at dataPos + 22.
    for (uint32_t t = 0; t < split.jobs; t++) {
        uint64_t bytes = 0;
        for (uint32_t k = split.first(t); k < split.first(t) + split.count(t); k++) {
            uint16_t size;
            std::memcpy(&size, sizes + 2 * uint64_t{k}, 2);
            bytes += size;
        }
        // The sizes come from the file, so a run reaching past the payload is refused before a
        // worker gets it.
        ZOVA_TRY(zova_buffer_reader_seek(&reader, dataPos + bytes));
        const LoadJob job{frame,          bytes,          reader.buf + dataPos,
                          split.first(t), split.count(t), &statuses[t]};
        ZOVA_TRY(zova_thread_pool_add_work(pool.pool, &job));
        dataPos += bytes;
    }
    zova_thread_pool_wait(pool.pool);
    if (const ZOVAerror status = first_failure(statuses.get(), split.jobs)) {
        zova::log_error("error decode bricks in 1 or more threads!");
        return status;
    }
    return ZOVA_SUCCESS;
}

}  // namespace

namespace zova {

// Loads a single-frame file held in memory; the entry point of zova_frame_load
// once the file is read, and of the fuzzers.
ZOVAerror frame_load_from_memory(const uint8_t* data, uint64_t size, ZOVAframe* frame) {
    // Zeroing first gives zova_frame_destroy a defined frame even when decoding fails before the
    // frame is created.
    std::memset(frame, 0, sizeof(*frame));
    const ZOVAerror status = decode_payload(data, size, frame);
    if (status != ZOVA_SUCCESS)
        zova_frame_destroy(frame);
    return status;
}

}  // namespace zova

extern "C" {

ZOVAerror zova_frame_save(const ZOVAframe* frame, const char* path) {
    zova::ScopedWriter stream;
    uint32_t numBricks = 0;
    // Encoding finishes before the file is opened, because opening with "wb" truncates; a failed
    // encode leaves an existing file as it was.
    ZOVA_TRY(encode_payload(frame, &stream.w, &numBricks));

    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return zova::fail(ZOVA_ERROR_FILE_OPEN, "failed to open output file for saving frame");
    const uint32_t header[4] = {frame->width, frame->height, frame->depth, numBricks};
    ZOVAerror status = ZOVA_SUCCESS;
    if (std::fwrite(header, 1, kHeaderSize, file) != kHeaderSize)
        status = zova::fail(ZOVA_ERROR_FILE_WRITE, "failed to write frame header to file");
    else if (std::fwrite(stream.w.buf, 1, stream.w.len, file) != stream.w.len)
        status = zova::fail(ZOVA_ERROR_FILE_WRITE, "failed to write compressed frame to file");
    // Closing flushes buffered data, so a write error can first appear here. The file is closed on
    // failure as well, and an earlier error takes precedence.
    if (std::fclose(file) != 0 && status == ZOVA_SUCCESS)
        status = zova::fail(ZOVA_ERROR_FILE_CLOSE, "failed to close output file for saving frame");
    return status;
}

ZOVAerror zova_frame_load(const char* path, ZOVAframe* frame) {
    // Needed here as well, since read_file can fail before frame_load_from_memory clears the
    // frame.
    std::memset(frame, 0, sizeof(*frame));
    zova::HeapArray<uint8_t> data;
    uint64_t size = 0;
    ZOVA_TRY(read_file(path, &data, &size));
    return zova::frame_load_from_memory(data.get(), size, frame);
}

}  // extern "C"
