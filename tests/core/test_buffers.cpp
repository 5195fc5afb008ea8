/*
 * Checks the bounds, growth and position rules of the byte reader, the byte writer and the
 * growable uint64 array. Each test drives one object through a short series of calls and then
 * looks at its public fields, because capacity, length and position are part of what is promised.
 * Reader and writer both keep a position that may equal the length but not pass it, and a refused
 * call must leave the object as it was. Expected error lines are captured and, in several tests,
 * compared in full.
 */
#include <gtest/gtest.h>
#include <zova/core.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "support/log_capture.hpp"

using zova_test::error_line;
using zova_test::output_of;

namespace {

// Ties a buffer writer to a scope, so the buffer is destroyed even when an ASSERT leaves the test
// early.
struct Writer {
    ZOVAbufferWriter w{};
    explicit Writer(uint64_t cap = 0) {
        EXPECT_EQ(zova_buffer_writer_create(&w, cap), ZOVA_SUCCESS);
    }
    ~Writer() { zova_buffer_writer_destroy(&w); }
};

// Returns n bytes counting up from first. The counter is a uint8_t, so it wraps after 255: in
// bytes(5000) the byte at index 256 is 0 again. With the default start, small indexes equal their
// values.
std::vector<uint8_t> bytes(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

}  // namespace

// With no data, position 0 is also the end. Reading a byte fails, but reading zero bytes and
// seeking to 0 still succeed, while seeking to 1 is past the end.
TEST(BufferReader, EmptyReader) {
    ZOVAbufferReader r;
    ASSERT_EQ(zova_buffer_reader_create(&r, nullptr, 0), ZOVA_SUCCESS);
    uint8_t b = 0;
    EXPECT_EQ(output_of([&] { EXPECT_EQ(zova_buffer_reader_get(&r, &b), ZOVA_ERROR_FILE_READ); }),
              error_line("trying to read past end of buffer"));
    EXPECT_EQ(zova_buffer_reader_read(&r, 0, &b), ZOVA_SUCCESS);
    EXPECT_EQ(zova_buffer_reader_seek(&r, 0), ZOVA_SUCCESS);
    EXPECT_EQ(output_of([&] { EXPECT_EQ(zova_buffer_reader_seek(&r, 1), ZOVA_ERROR_FILE_READ); }),
              error_line("trying to seek past end of buffer"));
}

TEST(BufferReader, ReadsAdvanceAndFailuresLeaveItUnchanged) {
    const auto data = bytes(10);
    ZOVAbufferReader r;
    zova_buffer_reader_create(&r, data.data(), data.size());
    uint8_t out[8] = {};
    ASSERT_EQ(zova_buffer_reader_read(&r, 4, out), ZOVA_SUCCESS);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(zova_buffer_reader_tell(&r), 4u);
    // The returned text is dropped; the capture only keeps the expected error lines out of the
    // test's own output. With 4 of 10 bytes read, 7 more would end at 11. In the next call 4 +
    // (UINT64_MAX - 1) would wrap to 2 and look valid if the sum were compared with the length.
    output_of([&] {
        EXPECT_EQ(zova_buffer_reader_read(&r, 7, out), ZOVA_ERROR_FILE_READ);
        // A size that would wrap readPos + size is still a plain overrun.
        EXPECT_EQ(zova_buffer_reader_read(&r, UINT64_MAX - 1, out), ZOVA_ERROR_FILE_READ);
        EXPECT_EQ(zova_buffer_reader_seek(&r, 11), ZOVA_ERROR_FILE_READ);
    });
    EXPECT_EQ(zova_buffer_reader_tell(&r), 4u);
    EXPECT_EQ(zova_buffer_reader_seek(&r, 10), ZOVA_SUCCESS);  // exactly len is allowed
    EXPECT_EQ(zova_buffer_reader_seek(&r, 9), ZOVA_SUCCESS);
    uint8_t b;
    // Also shows that the reader still works after the refused calls.
    ASSERT_EQ(zova_buffer_reader_get(&r, &b), ZOVA_SUCCESS);
    EXPECT_EQ(b, 9);
}

TEST(BufferWriter, GrowthFigures) {
    const auto data = bytes(5000);
    {
        Writer w;  // capacity 0 means the default
        EXPECT_EQ(w.w.cap, 1024u);
        // One byte over 1024 doubles the capacity once.
        ASSERT_EQ(zova_buffer_writer_write(&w.w, 1025, data.data()), ZOVA_SUCCESS);
        EXPECT_EQ(w.w.cap, 2048u);
    }
    {
        Writer w(1024);
        ASSERT_EQ(zova_buffer_writer_write(&w.w, 5000, data.data()), ZOVA_SUCCESS);
        // The capacity doubles until the data fits: 1024, 2048, 4096, 8192. It is not set to the
        // 5000 bytes asked for.
        EXPECT_EQ(w.w.cap, 8192u);
        EXPECT_EQ(w.w.len, 5000u);
        EXPECT_EQ(0, memcmp(w.w.buf, data.data(), 5000));
    }
    {
        Writer w(1024);
        ASSERT_EQ(zova_buffer_writer_write(&w.w, 1024, data.data()), ZOVA_SUCCESS);
        // Filling the buffer exactly does not grow it; the next byte does.
        EXPECT_EQ(w.w.cap, 1024u);
        ASSERT_EQ(zova_buffer_writer_put(&w.w, 0x1FF), ZOVA_SUCCESS);
        EXPECT_EQ(w.w.cap, 2048u);
        // Only the low byte of 0x1FF is stored.
        EXPECT_EQ(w.w.buf[1024], 0xFF);
    }
}

TEST(BufferWriter, OverwriteAfterSeekBack) {
    Writer w;
    const auto ten = bytes(10);
    const uint8_t three[] = {0xA, 0xB, 0xC};
    zova_buffer_writer_write(&w.w, 10, ten.data());
    ASSERT_EQ(zova_buffer_writer_seek(&w.w, 2), ZOVA_SUCCESS);
    zova_buffer_writer_write(&w.w, 3, three);
    // Writing inside the existing data replaces it. The length stays 10 while the position moves
    // from 2 to 5, so length and position have to be kept apart.
    EXPECT_EQ(w.w.len, 10u);
    EXPECT_EQ(zova_buffer_writer_tell(&w.w), 5u);
    const std::vector<uint8_t> expect = {0, 1, 0xA, 0xB, 0xC, 5, 6, 7, 8, 9};
    EXPECT_EQ(std::vector<uint8_t>(w.w.buf, w.w.buf + 10), expect);
}

TEST(BufferWriter, ReserveThenFillHeader) {
    Writer w;
    const uint8_t body[] = {1, 2, 3, 4};
    const uint8_t header[] = {9, 9, 9, 9, 8, 8, 8, 8};
    // Reserving moves both position and length past the 8 bytes, so the body lands at offsets 8 to
    // 11 and the header can be filled in once the body is written.
    ASSERT_EQ(zova_buffer_writer_reserve(&w.w, 8), ZOVA_SUCCESS);
    zova_buffer_writer_write(&w.w, 4, body);
    zova_buffer_writer_seek(&w.w, 0);
    zova_buffer_writer_write(&w.w, 8, header);
    // Without this seek the position would stay at 8, and later writes would overwrite the body.
    ASSERT_EQ(zova_buffer_writer_seek(&w.w, w.w.len), ZOVA_SUCCESS);
    EXPECT_EQ(w.w.writePos, 12u);
    EXPECT_EQ(w.w.len, 12u);
    const std::vector<uint8_t> expect = {9, 9, 9, 9, 8, 8, 8, 8, 1, 2, 3, 4};
    EXPECT_EQ(std::vector<uint8_t>(w.w.buf, w.w.buf + 12), expect);
}

TEST(BufferWriter, SeekBoundsAndOverflow) {
    Writer w;
    zova_buffer_writer_reserve(&w.w, 10);
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_buffer_writer_seek(&w.w, 11), ZOVA_ERROR_INVALID_ARGUMENTS);
              }),
              error_line("attempting to seek past end of buffer"));
    EXPECT_EQ(w.w.writePos, 10u);
    // writePos + size must not wrap into a small allocation.
    const auto before = w.w;
    // From position 10 the two sums would wrap to 5 and 9, both small enough to fit the present
    // capacity. The null source is not read, because the size is refused first. Each call logs its
    // own line, hence two.
    EXPECT_EQ(output_of([&] {
                  EXPECT_EQ(zova_buffer_writer_reserve(&w.w, UINT64_MAX - 4),
                            ZOVA_ERROR_OUT_OF_MEMORY);
                  EXPECT_EQ(zova_buffer_writer_write(&w.w, UINT64_MAX, nullptr),
                            ZOVA_ERROR_OUT_OF_MEMORY);
              }),
              error_line("failed to realloc buffer to write to") +
                  error_line("failed to realloc buffer to write to"));
    EXPECT_EQ(w.w.cap, before.cap);
    EXPECT_EQ(w.w.len, before.len);
    EXPECT_EQ(w.w.writePos, before.writePos);
    // The old block must survive a refused growth, since it still holds the data.
    EXPECT_EQ(w.w.buf, before.buf);
}

TEST(BufferWriter, ResetKeepsAllocation) {
    Writer w;
    const auto data = bytes(8192);
    zova_buffer_writer_write(&w.w, 3000, data.data());
    uint8_t* block = w.w.buf;
    // Growing from 1024 to hold 3000 bytes gives 4096. The source has 8192 bytes, so the later
    // write of cap - 1 bytes stays within it.
    const uint64_t cap = w.w.cap;
    zova_buffer_writer_reset(&w.w);
    EXPECT_EQ(w.w.len, 0u);
    EXPECT_EQ(w.w.writePos, 0u);
    zova_buffer_writer_write(&w.w, cap - 1, data.data());
    // Same block and same capacity: reset only rewinds, and the writer can be refilled without a
    // new allocation.
    EXPECT_EQ(w.w.buf, block);
    EXPECT_EQ(w.w.cap, cap);
}

TEST(DynArray, Growth) {
    ZOVAdynArrayUint64 a;
    ASSERT_EQ(zova_dyn_array_uint64_create(&a, 1), ZOVA_SUCCESS);
    EXPECT_EQ(a.cap, 1u);
    ASSERT_EQ(zova_dyn_array_uint64_push(&a, 7), ZOVA_SUCCESS);
    // The array grows as soon as a push fills it, so there is a free slot after every push. The
    // writer above differs: it stays full until the next byte arrives.
    EXPECT_EQ(a.cap, 2u);
    zova_dyn_array_uint64_destroy(&a);

    ASSERT_EQ(zova_dyn_array_uint64_create(&a, 0), ZOVA_SUCCESS);
    EXPECT_EQ(a.cap, 64u);
    for (uint64_t i = 0; i < 64; i++)
        ASSERT_EQ(zova_dyn_array_uint64_push(&a, i * 3), ZOVA_SUCCESS);
    EXPECT_EQ(a.len, 64u);
    // The 64th push fills the default capacity and doubles it, although the 65th value has not
    // come.
    EXPECT_EQ(a.cap, 128u);
    for (uint64_t i = 0; i < 64; i++)
        EXPECT_EQ(a.arr[i], i * 3);
    zova_dyn_array_uint64_destroy(&a);
}
