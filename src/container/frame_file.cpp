// The single-frame file: a 16-byte header (width, height, depth in bricks and
// the brick count) followed by one range-coded frame payload whose bricks are
// all lossless and whose handles are plain sizes.
#include <zova/codec.h>
#include <zova/frame.h>
#include <zova/range_coder.h>

#include <cstring>

#include "container/frame_file.hpp"
#include "container/frame_payload.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"
#include "core/task_pool.hpp"
#include "entropy/range_decode_stream.hpp"
#include "frame/occupancy_bitmap.hpp"

namespace {

// Saves one frame to disk and loads it back by supplying the shared payload pipeline with a
// lossless brick codec and this file kind's failure messages. Saving collects the occupied cells,
// encodes them on a pool made for the call, and opens the file only once the whole payload exists.
// Loading reads the file into memory, checks the header against limits and against the payload's
// size, then lets the pipeline rebuild the frame. Any failure while decoding destroys the partly
// built frame before the status is returned.
constexpr uint64_t kHeaderSize = 16;
// Used as a divisor by the size check, so it must stay above 0. With it, a header claiming 1000
// bricks needs at least 2000 bytes of handles and 5000 of encodings after the bitmap.
constexpr uint64_t kMinLosslessBrickSize = 5;  // five runs cover 512 voxels at best

// A damaged file fails as the reader over its payload would.
constexpr zova::PayloadFailure kPastEnd{ZOVA_ERROR_FILE_READ, "trying to seek past end of buffer"};
// Filled by position, so the order must follow the fields of PayloadFailures. The null is
// rangeFailed: a failing range group returns its status with no extra line logged from here.
constexpr zova::PayloadFailures kFrameFileFailures{
    kPastEnd,
    {ZOVA_ERROR_INVALID_INPUT, "invalid file - more bricks than cells in the map"},
    kPastEnd,
    kPastEnd,
    {ZOVA_ERROR_INVALID_INPUT,
     "invalid file - given number of bricks did not match contents of map"},
    nullptr,
    "error decode bricks in 1 or more threads!"};

class LosslessEncoder final : public zova::BrickEncoder {
  public:
    // The flags must stay 0: the job ORs them into the brick's byte count to form the handle, and
    // LosslessDecoder reads the whole handle back as a length.
    ZOVAerror encode(const zova::PayloadBrick& b, uint32_t, ZOVAbufferWriter* out,
                     uint16_t* handleFlags) const override {
        *handleFlags = 0;
        const ZOVAerror status = zova_brick_encode_lossless(b.brick, out);
        if (status != ZOVA_SUCCESS)
            zova::log_error("error encoding brick");
        return status;
    }
};

class LosslessDecoder final : public zova::BrickDecoder {
  public:
    uint64_t length_of(uint16_t handle) const override { return handle; }
    const zova::PayloadFailure* refusal(uint16_t) const override { return nullptr; }
    // The bricks of a job share one reader, so each decode has to stop exactly where the next
    // encoding starts; the handle is not consulted here.
    ZOVAerror decode(ZOVAbufferReader* in, uint16_t, uint32_t, ZOVAbrick* out) const override {
        return zova_brick_decode_lossless(in, out);
    }
};

// The writers of one save, destroyed at scope exit.
struct SaveScratch {
    zova::HeapArray<uint32_t> bitmap;
    zova::ScopedWriter bricks, jobs, handles, pieceBufs, pieceSizes;
    // Lends raw pointers, so the bitmap must be allocated before this is called and the scratch
    // must outlive the view.
    zova::PayloadEncodeScratch view() {
        return {bitmap.get(), &bricks.w, &jobs.w, &handles.w, &pieceBufs.w, &pieceSizes.w};
    }
};

ZOVAerror encode_file_payload(const ZOVAframe* frame, ZOVAbufferWriter* stream,
                              uint32_t* outNumBricks) {
    const uint64_t cells = zova::frame_cells(*frame);
    SaveScratch scratch;
    scratch.bitmap = zova::allocate_array<uint32_t>(zova::bitmap_words(cells));
    if (!scratch.bitmap)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    // The pipeline resets and reserves these writers but never creates them, so each must exist
    // before the first call.
    for (ZOVAbufferWriter* w : {&scratch.bricks.w, &scratch.jobs.w, &scratch.handles.w,
                                &scratch.pieceBufs.w, &scratch.pieceSizes.w})
        ZOVA_TRY(zova_buffer_writer_create(w, 0));
    zova::ScopedPool pool;  // after the buffers its jobs use, so it finishes first
    ZOVA_TRY(zova::create_task_pool(&pool.pool, 0));
    ZOVA_TRY(zova_buffer_writer_create(stream, 0));
    const zova::PayloadEncodeScratch view = scratch.view();
    // Must precede encode_payload, which takes the bitmap, the brick list and the count from what
    // this call leaves in the view.
    ZOVA_TRY(zova::collect_payload_bricks(*frame, view, outNumBricks));
    // The jobs keep a pointer to the temporary encoder; it lives until this call returns, and the
    // call waits for the pool first.
    return zova::encode_payload(pool.pool, LosslessEncoder{}, cells, *outNumBricks, view,
                                "error encoding bricks in 1 or more threads!", stream);
}

// Reads a whole file into a fresh block.
ZOVAerror read_file(const char* path, zova::HeapArray<uint8_t>* data, uint64_t* size) {
    zova::ScopedFile file(std::fopen(path, "rb"));
    if (!file)
        return zova::fail(ZOVA_ERROR_FILE_OPEN, "failed to open output file for loading frame");
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return zova::fail(ZOVA_ERROR_FILE_READ, "failed to seek to end of input file");
    const long end = std::ftell(file.get());
    // Checked before the cast below, which would turn -1 into a size near 2^64.
    if (end < 0)
        return zova::fail(ZOVA_ERROR_FILE_READ, "failed to get file read position");
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        return zova::fail(ZOVA_ERROR_FILE_READ, "failed to seek to beginning of input file");
    *size = static_cast<uint64_t>(end);
    *data = zova::allocate_array<uint8_t>(*size);
    if (!*data)
        return ZOVA_ERROR_OUT_OF_MEMORY;
    if (std::fread(data->get(), 1, *size, file.get()) != *size)
        return zova::fail(ZOVA_ERROR_FILE_READ, "failed to read data from input file");
    return ZOVA_SUCCESS;
}

// Copies the bytes, so `p` needs no alignment. The value is in host byte order, as zova_frame_save
// writes it.
uint32_t read_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

ZOVAerror decode_file_payload(const uint8_t* file, uint64_t fileSize, ZOVAframe* frame) {
    // Guards the four header reads and the later subtraction: for a 10-byte file, 10 - 16 would
    // wrap to a huge payload length.
    if (fileSize < kHeaderSize)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "compressed buffer was not large enough to contain header");
    const uint32_t width = read_u32(file), height = read_u32(file + 4), depth = read_u32(file + 8);
    const uint32_t numBricks = read_u32(file + 12);
    const uint64_t cells = zova::cell_count(width, height, depth);
    if (cells >= zova::kMaxCells)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT, "invalid file - dimensions too large");
    // Equality passes, as a full map is valid: 2 x 2 x 2 cells admit 8 bricks but not 9. Refusing
    // here spares the range decoding that a refusal from the size check still goes through.
    if (numBricks > cells)
        return zova::fail(ZOVA_ERROR_INVALID_INPUT,
                          "invalid file - more bricks than cells in the map");

    zova::ScopedWriter payload;
    zova::HeapArray<uint32_t> bitmap;
    zova::rc::StreamDecode stream;
    zova::ScopedPool pool;  // after what its threads read, so it finishes first
    ZOVA_TRY(zova_buffer_writer_create(&payload.w, 0));
    // One pool for the range coder's groups and the brick jobs.
    ZOVA_TRY(zova::create_task_pool(&pool.pool, 0));
    // Has to come before the size check, which needs the stream's total, and before
    // `payload.w.buf` is read, since this reserves its bytes.
    ZOVA_TRY(stream.prepare(fileSize - kHeaderSize, file + kHeaderSize, &payload.w));
    // Before allocating anything sized by the header, make sure the payload
    // can hold the bitmap, the size table and the smallest possible bricks.
    const zova::PayloadFailure* refused = zova::payload_size_refusal(
        stream.total(), cells, numBricks, kMinLosslessBrickSize, kFrameFileFailures);
    // When refused, the bitmap stays null and the frame zero, but the stream is still decoded
    // below so that a range coding failure takes precedence over the refusal.
    if (refused == nullptr) {
        bitmap = zova::allocate_array<uint32_t>(zova::bitmap_words(cells));
        if (!bitmap)
            return ZOVA_ERROR_OUT_OF_MEMORY;
        ZOVA_TRY(zova_frame_create_preallocated(frame, width, height, depth, numBricks, 0));
    }
    return zova::decode_stream_payload(pool.pool, stream, payload.w.buf, LosslessDecoder{},
                                       numBricks, bitmap.get(), nullptr, frame, refused,
                                       kFrameFileFailures);
}

}  // namespace

namespace zova {

// Loads a single-frame file held in memory; the entry point of zova_frame_load
// once the file is read, and of the fuzzers.
ZOVAerror frame_load_from_memory(const uint8_t* data, uint64_t size, ZOVAframe* frame) {
    // Decoding can fail before the frame is created, and the destroy below then sees zeros rather
    // than the caller's old bytes. Whatever the frame held is overwritten, not released.
    std::memset(frame, 0, sizeof(*frame));
    const ZOVAerror status = decode_file_payload(data, size, frame);
    if (status != ZOVA_SUCCESS)
        zova_frame_destroy(frame);
    return status;
}

}  // namespace zova

extern "C" {

ZOVAerror zova_frame_save(const ZOVAframe* frame, const char* path) {
    ZOVA_REQUIRE(frame);
    ZOVA_REQUIRE(path);
    zova::ScopedWriter stream;
    uint32_t numBricks = 0;
    // Encoding comes before the open because "wb" truncates: a frame that fails to encode leaves
    // an existing file as it was.
    ZOVA_TRY(encode_file_payload(frame, &stream.w, &numBricks));

    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return zova::fail(ZOVA_ERROR_FILE_OPEN, "failed to open output file for saving frame");
    const uint32_t header[4] = {frame->width, frame->height, frame->depth, numBricks};
    ZOVAerror status = ZOVA_SUCCESS;
    // With an element size of 1, fwrite returns bytes, so a short write shows as a smaller count.
    // The payload is tried only after a complete header.
    if (std::fwrite(header, 1, kHeaderSize, file) != kHeaderSize)
        status = zova::fail(ZOVA_ERROR_FILE_WRITE, "failed to write frame header to file");
    else if (std::fwrite(stream.w.buf, 1, stream.w.len, file) != stream.w.len)
        status = zova::fail(ZOVA_ERROR_FILE_WRITE, "failed to write compressed frame to file");
    // Closes on every path. Buffered bytes may reach the disk only now, so a failure here counts
    // as a failed save, but it does not replace an earlier write error.
    if (std::fclose(file) != 0 && status == ZOVA_SUCCESS)
        status = zova::fail(ZOVA_ERROR_FILE_CLOSE, "failed to close output file for saving frame");
    return status;
}

ZOVAerror zova_frame_load(const char* path, ZOVAframe* frame) {
    ZOVA_REQUIRE(frame);
    ZOVA_REQUIRE(path);
    // Covers a failure in read_file, which returns before frame_load_from_memory does its own
    // clearing.
    std::memset(frame, 0, sizeof(*frame));
    zova::HeapArray<uint8_t> data;
    uint64_t size = 0;
    ZOVA_TRY(read_file(path, &data, &size));
    return zova::frame_load_from_memory(data.get(), size, frame);
}

}  // extern "C"
